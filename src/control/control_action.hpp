#pragma once

#include <boost/asio/awaitable.hpp>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <variant>

#include "core/base/ids.hpp"
#include "src/control/control_error.hpp"
#include "src/control/control_shared.hpp"
#include "src/control/control_target.hpp"
#include "src/fetch/fetch_context.hpp"

namespace karvo {

// A validated action: its id and, where it has one, its parameter (mute: bool, volume: 0–255,
// source: a track id).
struct ActionRequest {
    std::string id;
    std::variant<std::monostate, bool, std::uint8_t, std::string> parameter;
};

// Carries the action out on the device. A URL to open comes back for the printer's queue page
// and the camera's stream.
boost::asio::awaitable<std::expected<std::optional<std::string>, ControlError>> run_control_action(
    std::shared_ptr<ControlShared> shared, FetchContext ctx, core::CapabilityId capability,
    ControlTarget target, ActionRequest request);

// The token of a GetProfiles reply: the first profile whose token is 1 to 64 bytes.
std::optional<std::string> first_profile_token(std::string_view reply);

}  // namespace karvo

#pragma once

#include <boost/asio/awaitable.hpp>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/ids.hpp"
#include "src/control/control_error.hpp"
#include "src/control/control_shared.hpp"
#include "src/control/control_state.hpp"
#include "src/control/control_target.hpp"
#include "src/fetch/fetch_context.hpp"

namespace karvo {

// "playing", "stopped", "paused", "transitioning" or "unknown" for a raw transport state.
std::string transport_state_word(std::string_view raw);

// An unsigned 8-bit decimal after trimming, with an optional leading "+".
std::optional<std::uint8_t> read_volume(std::string_view text);

// What a renderer said in one query, before the offer rules.
struct RendererFacts {
    std::optional<std::string> raw_state;                       // trimmed
    std::optional<std::vector<std::string>> transport_actions;  // GetCurrentTransportActions
    std::shared_ptr<const std::vector<std::string>> avt_names;  // SCPD, none when unknown
    std::shared_ptr<const std::vector<std::string>> rc_names;
    bool rendering_control = false;
    std::optional<std::uint8_t> volume;
    std::optional<bool> mute;
    std::vector<std::string> tracks;  // ids in document order
    std::optional<std::string> current_track;
};

// The renderer's actions by the offer rules, enabled unless the memo marks them.
std::vector<ActionView> renderer_actions(ControlShared& shared, core::CapabilityId capability,
                                         const RendererFacts& facts);

// Reads the device's state through the target's adapter. Only reads.
boost::asio::awaitable<std::expected<AdapterReport, ControlError>> query_control_state(
    std::shared_ptr<ControlShared> shared, FetchContext ctx, core::CapabilityId capability,
    ControlTarget target);

}  // namespace karvo

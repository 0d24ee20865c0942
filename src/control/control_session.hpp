#pragma once

#include <boost/asio/awaitable.hpp>
#include <chrono>
#include <expected>
#include <memory>

#include "core/base/ids.hpp"
#include "src/control/control_error.hpp"
#include "src/control/control_shared.hpp"
#include "src/control/control_state.hpp"
#include "src/control/control_target.hpp"
#include "src/fetch/fetch_context.hpp"

namespace karvo {

// Printer and camera reports are reused while at most this many whole seconds old.
inline constexpr std::chrono::seconds kReportReuse{29};

// The device's control state for an allowed, granted client: a fresh query for a renderer,
// a report up to 29 s old for a printer or camera. `now` is the monotonic time of the check.
boost::asio::awaitable<std::expected<ControlState, ControlError>> control_session_check(
    std::shared_ptr<ControlShared> shared, FetchContext ctx, core::CapabilityId capability,
    ControlAdapter adapter, ControlTarget target, std::chrono::steady_clock::time_point now);

std::optional<std::string> pending_action(ControlShared& shared, core::CapabilityId capability);
void forget_report(ControlShared& shared, core::CapabilityId capability);

}  // namespace karvo

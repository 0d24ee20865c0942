#pragma once

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>
#include <string>
#include <variant>

#include "core/base/ids.hpp"
#include "core/json/json_text.hpp"
#include "src/icons/favicon_discovery.hpp"
#include "src/stores/app_state.hpp"

namespace karvo {

namespace icon_refresh {
struct NoCapability {};
struct NoWebEndpoint {};
struct NotFound {
    IconMiss miss;
};
struct Store {
    std::string error;
};
}  // namespace icon_refresh

using IconRefreshError = std::variant<icon_refresh::NoCapability, icon_refresh::NoWebEndpoint,
                                      icon_refresh::NotFound, icon_refresh::Store>;

// Fetches the capability's icon from its own web page and makes it its icon unless the user
// uploaded one: {"assigned", "hash", "kept_upload", "origin", "source_url"}.
boost::asio::awaitable<std::expected<JsonValue, IconRefreshError>> refresh_capability_icon(
    AppState state, core::CapabilityId id);

// Starts a refresh in the background after half a second; only store failures are reported,
// as one line on standard error.
void spawn_icon_refresh(const boost::asio::any_io_executor& executor, const AppState& state,
                        core::CapabilityId id);

}  // namespace karvo

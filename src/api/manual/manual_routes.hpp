#pragma once

#include <boost/asio/awaitable.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "core/base/ids.hpp"
#include "core/world/world.hpp"
#include "src/entries/manual_input.hpp"
#include "src/http/http_message.hpp"
#include "src/http/route_table.hpp"
#include "src/stores/app_state.hpp"

namespace karvo {

// The live observation of the source "manual" whose facts have this fingerprint; the world
// holds at most one.
std::optional<core::ObservationId> find_manual_observation(const core::World& world,
                                                           std::string_view fingerprint,
                                                           const core::Timestamp& now);

// POST /api/observations/manual: 200 {"observation_id": decimal text or null, "revision"},
// 400 {"error": text} for a body that describes no device or a bad endpoint, 503 "stopped".
boost::asio::awaitable<Response> post_manual_observation(AppState state, ManualInput body);

// POST /api/observations/{id}/retract: 200 {"revision"}, 400 "bad id", 404 "unknown
// observation", 503 "stopped".
boost::asio::awaitable<Response> retract_observation(AppState state, std::string id);

// Binds both routes; the manual observation's body is decoded by the framework's rules.
void add_manual_observation_routes(HandlerMap& handlers, const AppState& state);

}  // namespace karvo

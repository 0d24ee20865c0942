#pragma once

#include <boost/asio/awaitable.hpp>

#include "src/api/launches/launch_body.hpp"
#include "src/http/http_message.hpp"
#include "src/http/route_table.hpp"
#include "src/stores/app_state.hpp"

namespace karvo {

// POST /api/launches: checks the id and the policy on the current snapshot, then has the world
// actor count the launch. 200 {"scheme", "url"}; 400 "bad id"; 403 "策略未允许打开" for a
// capability that is missing or not allowed; 503 "stopped"; 404 "no endpoint".
boost::asio::awaitable<Response> post_launch(AppState state, LaunchBody body);

// Binds the route; the body is decoded by the framework's rules.
void add_launch_routes(HandlerMap& handlers, const AppState& state);

}  // namespace karvo

#pragma once

#include <boost/asio/awaitable.hpp>

#include "src/http/http_message.hpp"
#include "src/http/route_table.hpp"
#include "src/stores/app_state.hpp"

namespace karvo {

// GET /api/state: waits for the first published world, then answers 200 with the state view.
// A catalog listing that cannot be read answers 500 {"error": the database's text}.
boost::asio::awaitable<Response> get_state(AppState state);

void add_state_routes(HandlerMap& handlers, const AppState& state);

}  // namespace karvo

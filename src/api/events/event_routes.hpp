#pragma once

#include <boost/asio/awaitable.hpp>
#include <chrono>

#include "src/http/event_stream.hpp"
#include "src/http/http_message.hpp"
#include "src/http/route_table.hpp"
#include "src/stores/app_state.hpp"

namespace karvo {

// GET /api/events: the world change stream. Subscribes first, then waits for the current
// snapshot and opens with the "ready" frame of its revision, so no notice published after
// that revision can be missed; then one "state" frame per world event.
boost::asio::awaitable<Response> api_events(
    AppState state, std::chrono::steady_clock::duration keep_alive = kKeepAlivePeriod);

void add_event_routes(HandlerMap& handlers, const AppState& state);

}  // namespace karvo

#pragma once

#include <boost/asio/awaitable.hpp>
#include <expected>
#include <memory>
#include <string>
#include <vector>

#include "src/api/views/cached_answer.hpp"
#include "src/http/http_message.hpp"
#include "src/http/route_table.hpp"
#include "src/stores/app_state.hpp"

namespace karvo {

// GET /api/state: waits for the first published world, then answers 200 with the state view.
// A catalog listing that cannot be read answers 500 {"error": the database's text}.
// The answer's head is built once per change of what it reads (AnswerInputs) and shared by
// every request until then; the tips and the update offer are read for each.
boost::asio::awaitable<Response> get_state(AppState state, std::shared_ptr<CachedAnswer> answer);
// The same without a kept answer.
boost::asio::awaitable<Response> get_state(AppState state);

// The state answer in two parts: the head, shared by every request while it is kept, and the
// tail (tips, update offer, version) that follows it.
struct StateAnswer {
    AnswerCache::Body head;
    std::string tail;
};

// The state answer at `now` with these routes: the head kept in `answer` when its inputs and
// window still hold, else built and kept; the tail read afresh.
std::expected<StateAnswer, std::string> cached_state_answer(
    CachedAnswer& answer, const AppState& state, std::shared_ptr<const WorldSnapshot> snapshot,
    const core::Timestamp& now, std::vector<core::RouteRow> routes);

void add_state_routes(HandlerMap& handlers, const AppState& state);

}  // namespace karvo

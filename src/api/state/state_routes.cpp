/*
 * Serves GET /api/state by waiting for a published world snapshot and joining a kept head with a
 * freshly read tail. Each route binding owns one CachedAnswer that every request to it shares, so
 * a head built by one request is reused by later ones until cached_body no longer accepts it.
 */
#include "src/api/state/state_routes.hpp"

#include "src/actor/world_snapshot_access.hpp"
#include "src/api/state/state_view.hpp"
#include "src/http/error_replies.hpp"
#include "src/http/json_reply.hpp"
#include "src/platform/read_routes.hpp"

namespace karvo {

std::expected<StateAnswer, std::string> cached_state_answer(
    CachedAnswer& answer, const AppState& state, std::shared_ptr<const WorldSnapshot> snapshot,
    const core::Timestamp& now, std::vector<core::RouteRow> routes) {
    // Read while routes is still whole, because the builder below moves it.
    AnswerInputs inputs = read_answer_inputs(state, snapshot, routes);
    // The lambda runs only when no kept head fits.
    auto head = cached_body(answer, std::move(inputs), now, [&] {
        return state_head(state, snapshot->world, snapshot->usage, now, std::move(routes));
    });
    if (!head) return std::unexpected(std::move(head.error()));
    return StateAnswer{std::move(*head), state_tail(state)};
}

boost::asio::awaitable<Response> get_state(AppState state, std::shared_ptr<CachedAnswer> answer) {
    auto snapshot = co_await current_world_snapshot(*state.snapshot_slot);
    // Only a cancelled wait gives nothing; the client has gone by then.
    if (!snapshot) co_return world_error_reply(503, "stopped");
    auto view = cached_state_answer(*answer, state, std::move(snapshot), core::Timestamp::now(),
                                    read_routes());
    if (!view) co_return world_error_reply(500, view.error());
    co_return shared_json_reply(200, std::move(view->head), std::move(view->tail));
}

boost::asio::awaitable<Response> get_state(AppState state) {
    // A new CachedAnswer per call, so nothing is reused between calls.
    return get_state(std::move(state), std::make_shared<CachedAnswer>());
}

void add_state_routes(HandlerMap& handlers, const AppState& state) {
    // The answer is made once when the route is added and captured by the handler, so all its
    // requests share it.
    handlers[{"GET", "/api/state"}] = HandlerBinding{
        [state, answer = std::make_shared<CachedAnswer>()](
            Request&) -> boost::asio::awaitable<Response> { return get_state(state, answer); },
        false, std::nullopt};
}

}  // namespace karvo

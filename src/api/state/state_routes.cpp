#include "src/api/state/state_routes.hpp"

#include "src/actor/world_snapshot_access.hpp"
#include "src/api/state/state_view.hpp"
#include "src/http/error_replies.hpp"
#include "src/http/json_reply.hpp"

namespace karvo {

boost::asio::awaitable<Response> get_state(AppState state) {
    auto snapshot = co_await current_world_snapshot(*state.snapshot_slot);
    // Only a cancelled wait gives nothing; the client has gone by then.
    if (!snapshot) co_return world_error_reply(503, "stopped");
    auto view = state_text(state, snapshot->world, snapshot->usage);
    snapshot.reset();
    if (!view) co_return world_error_reply(500, view.error());
    co_return json_text_reply(200, std::move(*view));
}

void add_state_routes(HandlerMap& handlers, const AppState& state) {
    handlers[{"GET", "/api/state"}] = HandlerBinding{
        [state](Request&) -> boost::asio::awaitable<Response> { return get_state(state); }, false,
        std::nullopt};
}

}  // namespace karvo

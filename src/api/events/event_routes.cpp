/*
 * Serves the world change stream. The handler subscribes to world events before reading the
 * current snapshot, keeps only the snapshot's revision for the opening frame, and hands the
 * subscription to the event stream.
 */
#include "src/api/events/event_routes.hpp"

#include <boost/asio/this_coro.hpp>
#include <utility>

#include "src/actor/world_snapshot_access.hpp"
#include "src/api/events/world_frames.hpp"
#include "src/http/error_replies.hpp"

namespace karvo {

boost::asio::awaitable<Response> api_events(AppState state,
                                            std::chrono::steady_clock::duration keep_alive) {
    // Subscribing before the snapshot read means any event published after that revision is
    // already queued for this receiver.
    BroadcastReceiver<WorldEvent> receiver = state.world_events_tx.subscribe();
    auto snapshot = co_await current_world_snapshot(*state.snapshot_slot);
    // Only a cancelled wait gives nothing; the client has gone by then.
    if (!snapshot) co_return world_error_reply(503, "stopped");
    const std::uint64_t revision = snapshot->world.revision;
    // Releasing the snapshot here stops the long-lived stream from keeping that copy of the world
    // alive.
    snapshot.reset();
    co_return world_event_stream(co_await boost::asio::this_coro::executor, revision,
                                 std::move(receiver), keep_alive);
}

void add_event_routes(HandlerMap& handlers, const AppState& state) {
    handlers[{"GET", "/api/events"}] = HandlerBinding{
        [state](Request&) -> boost::asio::awaitable<Response> { return api_events(state); }, false,
        std::nullopt};
}

}  // namespace karvo

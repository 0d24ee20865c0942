/*
 * Starts the background tasks on an executor. The world actor is spawned detached and drains world
 * messages until the channel gives no more, holding its event sender, snapshot slot and store for
 * its lifetime. The other start and spawn functions take their arguments by value and return
 * without starting anything.
 */
#include "src/runtime/tasks.hpp"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>

namespace karvo {

namespace asio = boost::asio;

namespace {

// Ends when recv gives no message, which closes the task; each message received is dropped without
// being applied.
asio::awaitable<void> hold_world(ChannelReceiver<WorldMessage> world_rx,
                                 BroadcastSender<WorldEvent> world_events_tx,
                                 std::shared_ptr<WorldSnapshotSlot> snapshot_slot,
                                 core::Store world_store) {
    // Kept alive for the life of the task, as the actor will keep them.
    (void)world_events_tx;
    (void)snapshot_slot;
    (void)world_store;
    for (;;) {
        std::optional<WorldMessage> message = co_await world_rx.recv();
        if (!message) break;
    }
    co_return;
}

}  // namespace

// Every handle is moved into the coroutine, so the task holds its own references; with detached
// nothing waits on the task or sees its result.
void start_world_actor(const Executor& executor, ChannelReceiver<WorldMessage> world_rx,
                       BroadcastSender<WorldEvent> world_events_tx,
                       std::shared_ptr<WorldSnapshotSlot> snapshot_slot, core::Store world_store) {
    asio::co_spawn(executor,
                   hold_world(std::move(world_rx), std::move(world_events_tx),
                              std::move(snapshot_slot), std::move(world_store)),
                   asio::detached);
}

// This and the spawn functions below accept their handles and return at once; no task is started.
void start_discovery_source(const Executor& /*executor*/, std::string_view /*name*/,
                            ChannelSender<WorldMessage> /*world_tx*/) {}

void spawn_tick_loop(const Executor& /*executor*/, ChannelSender<WorldMessage> /*world_tx*/) {}

void spawn_bookmark_task(const Executor& /*executor*/, AppState /*state*/) {}

void spawn_candidate_task(const Executor& /*executor*/, ChannelSender<WorldMessage> /*world_tx*/,
                          SharedConnection /*candidates_state*/, FetchContext /*fetch_ctx*/) {}

void spawn_probe_loop(const Executor& /*executor*/, ChannelSender<WorldMessage> /*world_tx*/,
                      SharedConnection /*catalog_db*/, std::shared_ptr<ReachStore> /*reach_store*/,
                      FetchContext /*fetch_ctx*/) {}

void spawn_update_checker(const Executor& /*executor*/, std::filesystem::path /*data_dir*/,
                          std::string /*release_base*/, FetchContext /*fetch_ctx*/) {}

// Leaves the state untouched.
void prune_retired_start_pins(AppState& /*state*/) {}

}  // namespace karvo

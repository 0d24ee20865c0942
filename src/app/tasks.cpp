#include "src/app/tasks.hpp"

#include <atomic>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/strand.hpp>
#include <utility>

#include "src/actor/world_actor.hpp"
#include "src/app/banner.hpp"
#include "src/async/runtime.hpp"
#include "src/bookmarks/legacy_migration.hpp"
#include "src/candidates/candidate_task.hpp"
#include "src/discovery/discovery_source.hpp"
#include "src/discovery/probe_loop.hpp"
#include "src/entries/retired_pins.hpp"
#include "src/update/update_check_loop.hpp"

namespace karvo {

namespace asio = boost::asio;

namespace {

// Started on the next free worker, never inside the caller: an activity's first steps (the
// world's load, a write waiting for the database) must not hold up the start-up that spawns it.
template <class AnyExecutor, class Task>
void spawn_beside(const AnyExecutor& executor, Task task) {
    asio::post(executor, [executor, task = std::move(task)]() mutable {
        asio::co_spawn(executor, std::move(task), asio::detached);
    });
}

// The probe loop's thread, made once and kept for the life of the process: the pool's teardown
// may still complete a wait of the loop's, which must find the context there.
std::atomic<Runtime*>& probe_context() {
    static std::atomic<Runtime*> context{nullptr};
    return context;
}

}  // namespace

void stop_probe_thread() {
    if (Runtime* side = probe_context().load()) side->stop();
}

void start_world_actor(const Executor& executor, ChannelReceiver<WorldMessage> world_rx,
                       BroadcastSender<WorldEvent> world_events_tx,
                       std::shared_ptr<WorldSnapshotSlot> snapshot_slot, core::Store world_store,
                       StartupWrites before_startup_save) {
    // A strand: the actor's wait races a channel against a timer, whose cancellation hooks are
    // not thread-safe.
    spawn_beside(
        asio::make_strand(executor),
        world_actor(std::move(world_store), std::move(world_rx), std::move(world_events_tx),
                    std::move(snapshot_slot), std::move(before_startup_save)));
}

void start_discovery_source(const Executor& executor, std::string_view name,
                            ChannelSender<WorldMessage> world_tx) {
    if (const DiscoverySource* source = find_discovery_source(name)) {
        source->start(executor, std::move(world_tx));
    }
}

void spawn_tick_loop(const Executor& executor, ChannelSender<WorldMessage> world_tx) {
    spawn_beside(executor, tick_loop(std::move(world_tx)));
}

void spawn_bookmark_task(const Executor& executor, AppState state) {
    spawn_beside(executor, migrate_legacy_bookmarks(std::move(state)));
}

void spawn_candidate_task(const Executor& executor, ChannelSender<WorldMessage> world_tx,
                          SharedCandidates candidates_state, FetchContext fetch_ctx) {
    spawn_beside(executor, run_candidate_task(system_candidate_task_deps(
                               std::move(world_tx), std::move(candidates_state),
                               std::move(fetch_ctx))));
}

void spawn_probe_loop(const Executor& executor, ChannelSender<WorldMessage> world_tx,
                      SharedConnection catalog_db, std::shared_ptr<ReachStore> reach_store,
                      FetchContext fetch_ctx) {
    Executor probes = executor;
    if (!probe_context().load()) {
        if (auto side = Runtime::build(1, "karvo-probe")) probe_context() = side->release();
    }
    if (Runtime* side = probe_context().load()) probes = side->context().get_executor();
    spawn_beside(probes, probe_loop(std::move(world_tx), std::move(catalog_db),
                                      std::move(reach_store), std::move(fetch_ctx)));
}

void spawn_update_checker(const Executor& executor, std::filesystem::path data_dir,
                          std::string release_base, FetchContext fetch_ctx) {
    const bool instance_ping = !env_flag_off("KARVO_INSTANCE_PING");
    spawn_beside(executor,
                 update_check_loop(std::move(data_dir), std::move(release_base), instance_ping,
                                   system_release_check_deps(std::move(fetch_ctx))));
}

void prune_retired_start_pins(AppState& state) {
    prune_retired_pins(pin_upkeep_stores(state));
}

}  // namespace karvo

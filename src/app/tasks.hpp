#pragma once

// The activities start-up launches, each detached: nothing waits for them and nothing
// restarts one that ends. Those of subsystems not built yet start nothing.

#include <boost/asio/any_io_executor.hpp>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

#include "core/store/store.hpp"
#include "src/actor/world_actor.hpp"
#include "src/actor/world_channels.hpp"
#include "src/candidates/candidates_state.hpp"
#include "src/fetch/fetch_context.hpp"
#include "src/stores/app_state.hpp"

namespace karvo {

using Executor = boost::asio::any_io_executor;

// The world actor: the only reader of the world channel and the only writer of the world.
// It owns the world store from here on (through its store writer).
void start_world_actor(const Executor& executor, ChannelReceiver<WorldMessage> world_rx,
                       BroadcastSender<WorldEvent> world_events_tx,
                       std::shared_ptr<WorldSnapshotSlot> snapshot_slot, core::Store world_store,
                       StartupWrites before_startup_save);

// One discovery source by its name; its outcome is not looked at.
void start_discovery_source(const Executor& executor, std::string_view name,
                            ChannelSender<WorldMessage> world_tx);

// One world tick a second, the first a second from now.
void spawn_tick_loop(const Executor& executor, ChannelSender<WorldMessage> world_tx);
void spawn_bookmark_task(const Executor& executor, AppState state);
void spawn_candidate_task(const Executor& executor, ChannelSender<WorldMessage> world_tx,
                          SharedCandidates candidates_state, FetchContext fetch_ctx);
// The reachability probe, on a thread of its own (`executor` only when that thread cannot be
// made): its rounds are thousands of small steps, which on the pool would each wake a worker.
void spawn_probe_loop(const Executor& executor, ChannelSender<WorldMessage> world_tx,
                      SharedConnection catalog_db, std::shared_ptr<ReachStore> reach_store,
                      FetchContext fetch_ctx);
// Stops that thread; called before the runtime goes, since the loop sends to the world actor.
void stop_probe_thread();
void spawn_update_checker(const Executor& executor, std::filesystem::path data_dir,
                          std::string release_base, FetchContext fetch_ctx);

// Drops the start-page pins of retired manual entries; reports its own failures.
void prune_retired_start_pins(AppState& state);

}  // namespace karvo

#pragma once

#include <atomic>
#include <memory>

#include "src/actor/world_messages.hpp"
#include "src/actor/world_snapshot_access.hpp"
#include "src/async/blocking_pool.hpp"
#include "src/async/broadcast.hpp"
#include "src/async/channel.hpp"
#include "src/async/locked.hpp"
#include "src/async/notify.hpp"
#include "src/fetch/fetch_context.hpp"
#include "src/stores/app_connection.hpp"
#include "src/stores/reach_start.hpp"
#include "src/stores/tips_start.hpp"

namespace karvo {

// The records behind these handles belong to the subsystems above this layer; whoever reaches
// through a handle includes its subsystem's header.
struct AppearanceStore;
struct CandidatesState;
struct ControlShared;
struct InspectionLimiter;

// The shared state of the process: handles only, so a copy costs one reference per handle and
// no allocation, and every copy sees the same stores, queues and state. Users lock what they
// need themselves. No field is replaced once the state is built.
struct AppState {
    ChannelSender<WorldMessage> world_tx;
    BroadcastSender<WorldEvent> world_events_tx;
    SharedConnection catalog_db;
    std::shared_ptr<ReachStore> reach_store;
    std::shared_ptr<Locked<AppearanceStore>> appearance_store;
    BroadcastSender<StartPageNotice> start_page_tx;
    std::shared_ptr<WorldSnapshotSlot> snapshot_slot;
    Notify snapshot_ready;
    FetchContext fetch_ctx;
    SharedConnection manual_pins_db;
    std::shared_ptr<InspectionLimiter> inspect_limiter;
    std::shared_ptr<CandidatesState> candidates_state;
    SharedConnection launchpad_db;
    SharedConnection icons_db;
    SharedConnection bookmarks_db;
    SharedConnection names_db;
    std::shared_ptr<ControlShared> control_state;
    std::shared_ptr<Locked<TipsState>> tips_state;
    // Archive reading and other blocking file work of the start-page imports. Two threads: an
    // import never waits long behind another, and a burst of them leaves the I/O threads free.
    std::shared_ptr<BlockingPool> blocking_pool = std::make_shared<BlockingPool>(2);
    // Set once a stop signal arrived, before the stop itself begins: work that would outlive
    // the process (the update's restart) looks at it last.
    std::shared_ptr<std::atomic<bool>> stopping = std::make_shared<std::atomic<bool>>(false);
};

}  // namespace karvo

#pragma once

#include <memory>

#include "src/http/world_snapshot_access.hpp"
#include "src/runtime/appearance_store.hpp"
#include "src/runtime/broadcast.hpp"
#include "src/runtime/channel.hpp"
#include "src/runtime/control_shared.hpp"
#include "src/runtime/fetch_context.hpp"
#include "src/runtime/inspection_limiter.hpp"
#include "src/runtime/locked.hpp"
#include "src/runtime/notify.hpp"
#include "src/runtime/world_messages.hpp"
#include "src/stores/app_connection.hpp"
#include "src/stores/reach_start.hpp"
#include "src/stores/tips_start.hpp"

namespace karvo {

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
    // The candidates connection; the candidate subsystem keeps its settings and sweep state
    // behind the same lock.
    SharedConnection candidates_state;
    SharedConnection launchpad_db;
    SharedConnection icons_db;
    SharedConnection bookmarks_db;
    SharedConnection names_db;
    std::shared_ptr<ControlShared> control_state;
    std::shared_ptr<Locked<TipsState>> tips_state;
};

}  // namespace karvo

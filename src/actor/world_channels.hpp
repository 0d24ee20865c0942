#pragma once

#include <memory>

#include "src/actor/world_messages.hpp"
#include "src/actor/world_snapshot_access.hpp"
#include "src/async/broadcast.hpp"
#include "src/async/channel.hpp"

namespace karvo {

// The four objects through which the world actor, the tasks and the handlers meet. Made once
// at start-up; the receiving side of the world channel goes to the world actor alone.
struct WorldChannels {
    BroadcastSender<WorldEvent> world_events_tx;
    BroadcastSender<StartPageNotice> start_page_tx;
    ChannelSender<WorldMessage> world_tx;
    ChannelReceiver<WorldMessage> world_rx;
    // Empty (nothing published) until the world actor's first publication; its ready signal
    // is `snapshot_slot->ready()`.
    std::shared_ptr<WorldSnapshotSlot> snapshot_slot;
};

// Creates them in this order: world events (64), start-page notices (16), the world channel
// (its two lanes: world_messages.hpp), the snapshot slot. Cannot fail.
WorldChannels make_world_channels();

}  // namespace karvo

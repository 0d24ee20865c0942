/*
 * Builds the shared objects at start-up: two broadcasts sized by their capacity constants, the
 * world message channel split into its two ends, and an empty snapshot slot.
 */
#include "src/actor/world_channels.hpp"

namespace karvo {

WorldChannels make_world_channels() {
    WorldChannels channels;
    channels.world_events_tx = make_broadcast<WorldEvent>(kWorldEventCapacity);
    channels.start_page_tx = make_broadcast<StartPageNotice>(kStartPageNoticeCapacity);
    auto [tx, rx] = make_channel<WorldMessage>();
    channels.world_tx = std::move(tx);
    channels.world_rx = std::move(rx);
    channels.snapshot_slot = std::make_shared<WorldSnapshotSlot>();
    return channels;
}

}  // namespace karvo

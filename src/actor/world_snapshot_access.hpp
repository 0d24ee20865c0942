#pragma once

#include <boost/asio/awaitable.hpp>
#include <memory>

#include "src/actor/world_snapshot.hpp"
#include "src/async/snapshot_slot.hpp"

namespace karvo {

using WorldSnapshotSlot = SnapshotSlot<WorldSnapshot>;

// The current snapshot; before the first publication it waits (holding no lock) until the
// world actor publishes. Never fails.
inline boost::asio::awaitable<std::shared_ptr<const WorldSnapshot>> current_world_snapshot(
    WorldSnapshotSlot& slot) {
    return slot.current();
}

}  // namespace karvo

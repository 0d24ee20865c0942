#pragma once

#include <vector>

#include "core/base/timestamp.hpp"
#include "core/facts/neighbor_entry.hpp"
#include "core/world/world.hpp"

namespace karvo::core {

// The neighbour table as the world knows it at `now`: the rows of every live "neighbor"
// observation, in ascending observation id order.
std::vector<NeighborEntry> neighbor_entries(const World& world, const Timestamp& now);

}  // namespace karvo::core

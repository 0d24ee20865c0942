/*
 * Builds the neighbour table by letting each observation, in the world's observation id order,
 * append its rows for `now`.
 */
#include "core/world/queries_neighbors.hpp"

namespace karvo::core {

std::vector<NeighborEntry> neighbor_entries(const World& world, const Timestamp& now) {
    std::vector<NeighborEntry> rows;
    for (const auto& [id, observation] : world.observations) {
        append_neighbor_entries(observation, now, rows);
    }
    return rows;
}

}  // namespace karvo::core

#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "core/base/ids.hpp"
#include "core/base/ip_addr.hpp"
#include "core/base/timestamp.hpp"
#include "core/observe/observation.hpp"

namespace karvo::core {

// One row of the neighbour table as the world knows it.
struct NeighborEntry {
    std::string mac;  // as the neighbour observation holds it
    std::optional<std::string> iface;
    Timestamp seen;  // first seen time of the reporting observation
    IpAddr ip;
    friend bool operator==(const NeighborEntry&, const NeighborEntry&) = default;
};

// The rows of one observation: a live "neighbor" observation with a Mac attribute gives one
// row per Address attribute, with its last MAC and last "iface" extension.
void append_neighbor_entries(const Observation& observation, const Timestamp& now,
                             std::vector<NeighborEntry>& rows);

// The rows of every observation, in ascending id order.
std::vector<NeighborEntry> neighbor_entries(
    const std::map<ObservationId, Observation>& observations, const Timestamp& now);

// Newest first, then by address (IPv4 before IPv6, then the address bytes).
bool neighbor_row_before(const NeighborEntry& a, const NeighborEntry& b);

// Stable, in place, by neighbor_row_before; the rows themselves do not move.
void sort_neighbor_rows(std::vector<const NeighborEntry*>& rows);

}  // namespace karvo::core

#pragma once

#include <optional>
#include <string>
#include <vector>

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

}  // namespace karvo::core

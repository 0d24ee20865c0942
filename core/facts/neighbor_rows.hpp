#pragma once

#include <cstdint>
#include <initializer_list>
#include <span>
#include <string>
#include <vector>

#include "core/base/ip_addr.hpp"
#include "core/facts/neighbor_entry.hpp"

namespace karvo::core {

// The neighbour rows with their positions ordered by MAC and by address: the host choice asks
// about every hand-entered service of a large world, and a walk over every row for each would
// cost the rows times the services.
class NeighborRows {
  public:
    NeighborRows() = default;
    NeighborRows(std::vector<NeighborEntry> rows);  // NOLINT: a plain list of rows converts
    NeighborRows(std::initializer_list<NeighborEntry> rows);

    bool empty() const { return rows_.empty(); }

    // The rows whose MAC is one of `macs` and whose address is of `family`, in row order.
    std::vector<const NeighborEntry*> of_macs(std::span<const std::string> macs,
                                              IpAddr::Family family) const;

    // Whether a row at `ip` names a MAC that is none of `macs`.
    bool other_mac_at(const IpAddr& ip, std::span<const std::string> macs) const;

  private:
    void index();

    std::vector<NeighborEntry> rows_;
    std::vector<std::uint32_t> by_mac_;  // positions ordered by (MAC, position)
    std::vector<std::uint32_t> by_ip_;   // positions ordered by (address, position)
};

}  // namespace karvo::core

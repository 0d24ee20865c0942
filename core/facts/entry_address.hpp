#pragma once

#include <span>
#include <string>
#include <variant>

#include "core/base/ip_addr.hpp"
#include "core/facts/neighbor_rows.hpp"
#include "core/facts/route_table.hpp"

namespace karvo::core {

// Whether a manually entered address still belongs to its device.
namespace address_verdict {
struct Moved {  // the device's single current candidate
    IpAddr ip;
    friend bool operator==(const Moved&, const Moved&) = default;
};
struct Keep {  // the device still has the entry's address
    friend bool operator==(const Keep&, const Keep&) = default;
};
struct Ambiguous {  // no single trustworthy candidate
    friend bool operator==(const Ambiguous&, const Ambiguous&) = default;
};
struct Unknown {  // no neighbour row of the device in the address's family
    friend bool operator==(const Unknown&, const Unknown&) = default;
};
}  // namespace address_verdict

using AddressVerdict = std::variant<address_verdict::Moved, address_verdict::Keep,
                                    address_verdict::Ambiguous, address_verdict::Unknown>;

// `macs` are the values of the device's Mac identity keys; `routes` the on-link IPv4 routes.
AddressVerdict assess_entry_address(const NeighborRows& rows, std::span<const std::string> macs,
                                    const IpAddr& address, std::span<const RouteRow> routes);

// The device's one current address of `family` among its MACs' rows, by the same agreement
// rules as a moved entry address: Moved with the address, Ambiguous, or Unknown without rows.
AddressVerdict device_address(const NeighborRows& rows, std::span<const std::string> macs,
                              IpAddr::Family family, std::span<const RouteRow> routes);

}  // namespace karvo::core

#pragma once

// The private IPv4 networks the host's interfaces sit on, from the kernel's directly connected
// routes.

#include <boost/asio/ip/address.hpp>
#include <span>
#include <string>
#include <vector>

#include "core/base/ip_addr.hpp"
#include "core/facts/route_table.hpp"

namespace karvo {

struct InterfaceNetwork {
    std::string cidr;  // "192.168.1.0/24"
    std::string iface;
    core::Ipv4Bytes network{};
    core::Ipv4Bytes netmask{};
    friend bool operator==(const InterfaceNetwork&, const InterfaceNetwork&) = default;
};

// One entry per distinct network text, in route order, the interface of the first route that
// gave it. Only networks whose first address is a LAN address are kept.
std::vector<InterfaceNetwork> interface_networks(
    const std::vector<core::RouteRow>& routes,
    std::span<const boost::asio::ip::address> local_addresses, bool allow_loopback);

// Whether some network holds the address.
bool in_interface_networks(const std::vector<InterfaceNetwork>& networks,
                           const core::Ipv4Bytes& address);

}  // namespace karvo

#include "src/candidates/interface_networks.hpp"

#include <algorithm>
#include <bit>
#include <cstring>

#include "src/fetch/address_class.hpp"

namespace karvo {
namespace {

core::Ipv4Bytes octets_of(std::uint32_t route_word) {
    core::Ipv4Bytes octets{};
    std::memcpy(octets.data(), &route_word, sizeof route_word);
    return octets;
}

std::uint32_t number_of(const core::Ipv4Bytes& octets) {
    return (std::uint32_t{octets[0]} << 24) | (std::uint32_t{octets[1]} << 16) |
           (std::uint32_t{octets[2]} << 8) | std::uint32_t{octets[3]};
}

core::Ipv4Bytes octets_from_number(std::uint32_t number) {
    return {static_cast<std::uint8_t>(number >> 24), static_cast<std::uint8_t>(number >> 16),
            static_cast<std::uint8_t>(number >> 8), static_cast<std::uint8_t>(number)};
}

}  // namespace

std::vector<InterfaceNetwork> interface_networks(
    const std::vector<core::RouteRow>& routes,
    std::span<const boost::asio::ip::address> local_addresses, bool allow_loopback) {
    std::vector<InterfaceNetwork> networks;
    for (const core::RouteRow& route : routes) {
        const core::Ipv4Bytes netmask = octets_of(route.mask);
        const std::uint32_t network = number_of(octets_of(route.destination & route.mask));
        const int prefix = std::popcount(route.mask);
        const core::Ipv4Bytes network_octets = octets_from_number(network);
        const std::string cidr = core::ipv4_text(network_octets) + "/" + std::to_string(prefix);
        const auto first = core::IpAddr::v4(octets_from_number(network | 1U));
        if (classify_address(local_addresses, allow_loopback, first) != AddressClass::Lan) continue;
        if (std::ranges::any_of(networks, [&](const auto& n) { return n.cidr == cidr; })) continue;
        networks.push_back({cidr, route.iface, network_octets, netmask});
    }
    return networks;
}

bool in_interface_networks(const std::vector<InterfaceNetwork>& networks,
                           const core::Ipv4Bytes& address) {
    const std::uint32_t number = number_of(address);
    return std::ranges::any_of(networks, [&](const InterfaceNetwork& n) {
        return (number & number_of(n.netmask)) == number_of(n.network);
    });
}

}  // namespace karvo

#pragma once

// The host's IPv4 networks as the sweep sees them. Addresses and masks are 32-bit numbers with
// the first octet highest, so that "netmask at most M" compares prefixes.

#include <boost/asio/ip/address.hpp>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/facts/route_table.hpp"
#include "core/json/json_text.hpp"

namespace karvo {

struct ParsedCidr {
    std::uint32_t network = 0;
    std::uint32_t netmask = 0;
    std::string text;  // canonical "network/prefix"
};

// A dotted IPv4 address (at most 15 bytes, no leading zeros), "/" and a prefix of at most 32
// (an optional "+", leading zeros allowed).
std::optional<ParsedCidr> parse_cidr(std::string_view text);

// True when every text parses (also for none).
bool all_networks_valid(std::span<const std::string> texts);

struct InterfaceNetwork {
    std::string cidr;
    std::string iface;
    std::uint32_t network = 0;
    std::uint32_t netmask = 0;
};

using OwnAddresses = std::span<const boost::asio::ip::address>;

// One per distinct network text of the directly connected routes whose first address is a LAN
// address (the host's own addresses are not), named by its first route.
std::vector<InterfaceNetwork> interface_networks(std::span<const core::RouteRow> routes,
                                                 OwnAddresses own, bool allow_loopback);

// Whether some network holds the address.
bool in_interface_networks(std::span<const InterfaceNetwork> networks,
                           const core::Ipv4Bytes& address);

struct LanNetwork {
    std::string cidr;
    std::string iface;  // empty when routed
    std::uint64_t size = 0;
    bool sweepable = false;
    bool routed = false;
    bool detected = false;
};
JsonValue lan_network_json(const LanNetwork& network);

LanNetwork describe_network(const ParsedCidr& cidr, std::span<const InterfaceNetwork> interfaces,
                            OwnAddresses own, bool allow_loopback);

std::vector<LanNetwork> detected_networks(std::span<const core::RouteRow> routes, OwnAddresses own,
                                          bool allow_loopback);

// The plan's list texts that parse, in list order; without a list, the detected networks.
std::vector<LanNetwork> listed_networks(std::span<const core::RouteRow> routes, OwnAddresses own,
                                        bool allow_loopback,
                                        const std::optional<std::vector<std::string>>& list);

// 32-bit number of an IPv4 address and back.
std::uint32_t ipv4_number(const core::Ipv4Bytes& octets);
core::Ipv4Bytes ipv4_octets(std::uint32_t number);

}  // namespace karvo

#include "src/candidates/lan_networks.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <bit>
#include <charconv>
#include <cstring>

#include "src/fetch/address_class.hpp"

namespace karvo {
namespace {

constexpr std::uint32_t kAllOnes = 0xffffffffU;

std::uint32_t prefix_mask(unsigned prefix) {
    return prefix == 0 ? 0 : kAllOnes << (32 - prefix);
}

std::optional<unsigned> parse_prefix(std::string_view text) {
    if (!text.empty() && text.front() == '+') text.remove_prefix(1);
    if (text.empty()) return std::nullopt;
    unsigned value = 0;
    for (const char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        value = value * 10 + static_cast<unsigned>(c - '0');
        if (value > 32) return std::nullopt;
    }
    return value;
}

std::string cidr_text(std::uint32_t network, unsigned prefix) {
    return fmt::format("{}/{}", core::ipv4_text(ipv4_octets(network)), prefix);
}

bool lan_first_address(std::uint32_t network, OwnAddresses own, bool allow_loopback) {
    const core::IpAddr first = core::IpAddr::v4(ipv4_octets(network | 1U));
    return classify_address(own, allow_loopback, first) == AddressClass::Lan;
}

}  // namespace

std::uint32_t ipv4_number(const core::Ipv4Bytes& octets) {
    return (std::uint32_t{octets[0]} << 24) | (std::uint32_t{octets[1]} << 16) |
           (std::uint32_t{octets[2]} << 8) | std::uint32_t{octets[3]};
}

core::Ipv4Bytes ipv4_octets(std::uint32_t number) {
    return {static_cast<std::uint8_t>(number >> 24), static_cast<std::uint8_t>(number >> 16),
            static_cast<std::uint8_t>(number >> 8), static_cast<std::uint8_t>(number)};
}

std::optional<ParsedCidr> parse_cidr(std::string_view text) {
    const auto slash = text.find('/');
    if (slash == std::string_view::npos) return std::nullopt;
    const std::string_view address = text.substr(0, slash);
    if (address.size() > 15) return std::nullopt;
    const auto octets = core::parse_ipv4(address);
    if (!octets) return std::nullopt;
    const auto prefix = parse_prefix(text.substr(slash + 1));
    if (!prefix) return std::nullopt;
    ParsedCidr out;
    out.netmask = prefix_mask(*prefix);
    out.network = ipv4_number(*octets) & out.netmask;
    out.text = cidr_text(out.network, *prefix);
    return out;
}

bool all_networks_valid(std::span<const std::string> texts) {
    for (const std::string& text : texts) {
        if (!parse_cidr(text)) return false;
    }
    return true;
}

std::vector<InterfaceNetwork> interface_networks(std::span<const core::RouteRow> routes,
                                                 OwnAddresses own, bool allow_loopback) {
    std::vector<InterfaceNetwork> out;
    for (const core::RouteRow& route : routes) {
        // The kernel's words hold the octets in memory order.
        core::Ipv4Bytes dest{};
        core::Ipv4Bytes mask{};
        std::memcpy(dest.data(), &route.destination, 4);
        std::memcpy(mask.data(), &route.mask, 4);
        const std::uint32_t netmask = ipv4_number(mask);
        const std::uint32_t network = ipv4_number(dest) & netmask;
        const auto prefix = static_cast<unsigned>(std::popcount(netmask));
        if (!lan_first_address(network, own, allow_loopback)) continue;
        std::string text = cidr_text(network, prefix);
        bool seen = false;
        for (const InterfaceNetwork& known : out) seen = seen || known.cidr == text;
        if (seen) continue;
        out.push_back({std::move(text), route.iface, network, netmask});
    }
    return out;
}

bool in_interface_networks(std::span<const InterfaceNetwork> networks,
                           const core::Ipv4Bytes& address) {
    const std::uint32_t number = ipv4_number(address);
    return std::ranges::any_of(networks, [&](const InterfaceNetwork& n) {
        return (number & n.netmask) == n.network;
    });
}

JsonValue lan_network_json(const LanNetwork& network) {
    JsonValue out = JsonValue::object();
    out["cidr"] = network.cidr;
    out["detected"] = network.detected;
    out["iface"] = network.iface;
    out["routed"] = network.routed;
    out["size"] = network.size;
    out["sweepable"] = network.sweepable;
    return out;
}

LanNetwork describe_network(const ParsedCidr& cidr, std::span<const InterfaceNetwork> interfaces,
                            OwnAddresses own, bool allow_loopback) {
    LanNetwork out;
    out.cidr = cidr.text;
    out.routed = true;
    std::uint64_t limit = 4096;
    for (const InterfaceNetwork& net : interfaces) {
        if (net.netmask <= cidr.netmask && (cidr.network & net.netmask) == net.network) {
            out.iface = net.iface;
            out.routed = false;
            limit = 65536;
            break;
        }
    }
    for (const InterfaceNetwork& net : interfaces)
        out.detected = out.detected || net.cidr == cidr.text;
    const std::uint64_t host_part = ~cidr.netmask;
    out.size = cidr.netmask == kAllOnes ? 0 : host_part - 1;
    out.sweepable = cidr.netmask < 0xfffffffdU &&
                    lan_first_address(cidr.network, own, allow_loopback) && host_part < limit;
    return out;
}

std::vector<LanNetwork> detected_networks(std::span<const core::RouteRow> routes, OwnAddresses own,
                                          bool allow_loopback) {
    const auto interfaces = interface_networks(routes, own, allow_loopback);
    std::vector<LanNetwork> out;
    for (const InterfaceNetwork& net : interfaces) {
        const ParsedCidr cidr{net.network, net.netmask, net.cidr};
        out.push_back(describe_network(cidr, interfaces, own, allow_loopback));
    }
    return out;
}

std::vector<LanNetwork> listed_networks(std::span<const core::RouteRow> routes, OwnAddresses own,
                                        bool allow_loopback,
                                        const std::optional<std::vector<std::string>>& list) {
    if (!list) return detected_networks(routes, own, allow_loopback);
    const auto interfaces = interface_networks(routes, own, allow_loopback);
    std::vector<LanNetwork> out;
    for (const std::string& text : *list) {
        if (const auto cidr = parse_cidr(text)) {
            out.push_back(describe_network(*cidr, interfaces, own, allow_loopback));
        }
    }
    return out;
}

}  // namespace karvo

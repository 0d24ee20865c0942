#pragma once

// The kernel's neighbour (ARP) table, reduced to plain devices on private LANs: the host's own
// hardware, virtual and container interfaces and the gateway's proxy answers left out.

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/base/ip_addr.hpp"

namespace karvo {

struct ArpEntry {
    std::string mac;     // normalised unicast MAC
    std::string device;  // interface name as the kernel wrote it
    friend bool operator==(const ArpEntry&, const ArpEntry&) = default;
};

using NeighborTable = std::map<core::IpAddr, ArpEntry>;

// Where the kernel files are read; tests point both at folders of their own.
struct KernelRoots {
    std::filesystem::path proc = "/proc";
    std::filesystem::path sys = "/sys";
};

// One data line of <proc>/net/arp: a complete entry for a private IPv4 address on a device no
// virtual prefix names, with a unicast MAC.
std::optional<std::pair<core::IpAddr, ArpEntry>> parse_arp_line(std::string_view line);

// The gateways of the default routes in the text of <proc>/net/route.
std::vector<core::IpAddr> default_gateways(std::string_view route_text);

// The table from the ARP and route texts and the host's own MACs.
NeighborTable build_neighbor_table(std::string_view arp_text, std::string_view route_text,
                                   const std::vector<std::string>& own_macs);

// The host's own MAC addresses from <sys>/class/net/*/address.
std::vector<std::string> own_mac_addresses(const std::filesystem::path& sys_root);

// Reads the files afresh; anything unreadable counts as empty.
NeighborTable read_neighbor_table(const KernelRoots& roots = {});

// The MAC the kernel holds now for `address`, if any.
std::optional<std::string> lookup_neighbor_mac(const core::IpAddr& address,
                                               const KernelRoots& roots = {});

}  // namespace karvo

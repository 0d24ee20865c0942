/*
 * Turns the texts of <proc>/net/arp and <proc>/net/route into a map from LAN IPv4 address to MAC
 * and interface. Each ARP line is checked alone by parse_arp_line, then build_neighbor_table drops
 * proxy answers that reuse a gateway's MAC and any of the host's own MACs. read_neighbor_table
 * reads the files afresh each call and treats unreadable ones as empty text, so
 * build_neighbor_table can be fed any strings.
 */
#include "src/discovery/neighbor_table.hpp"

#include <algorithm>
#include <array>
#include <set>
#include <system_error>

#include "core/base/unicode.hpp"
#include "core/facts/route_table.hpp"
#include "core/text/ascii.hpp"
#include "core/text/mac.hpp"
#include "src/discovery/address_scope.hpp"
#include "src/platform/text_file.hpp"

namespace karvo {
namespace {

// Matched as prefixes after lower-casing, so "Docker0", "veth1a2b" and "wg0" all count as virtual.
constexpr std::array<std::string_view, 16> kVirtualDevicePrefixes = {
    "docker",    "veth",    "br-", "virbr", "tun",   "tap",  "wg",  "zt",
    "tailscale", "flannel", "cni", "lxc",   "vmnet", "vbox", "ifb", "dummy"};

// Flag bits of an ARP entry: complete; and the bits of published or automatic entries.
constexpr std::uint32_t kFlagComplete = 0x02;
constexpr std::uint32_t kFlagsNotADevice = 0x20 | 0x80;

bool is_virtual_device(std::string_view device) {
    const std::string lower = core::ascii_lowercase(device);
    // Loopback is matched exactly, not as a prefix.
    if (lower == "lo") return true;
    return std::ranges::any_of(kVirtualDevicePrefixes,
                               [&](std::string_view prefix) { return lower.starts_with(prefix); });
}

std::string read_text_or_empty(const std::filesystem::path& path) {
    // A missing file becomes empty text and thus an empty table.
    return read_utf8_file(path).value_or(std::string{});
}

}  // namespace

std::optional<std::pair<core::IpAddr, ArpEntry>> parse_arp_line(std::string_view line) {
    const auto fields = core::split_table_fields(line);
    // Fields used: 0 address, 2 flags, 3 hardware address, 5 device; shorter lines are rejected.
    if (fields.size() < 6) return std::nullopt;
    const auto octets = core::parse_ipv4(fields[0]);
    if (!octets || !is_private_ipv4(*octets)) return std::nullopt;
    std::string_view flags_text = fields[2];
    while (flags_text.starts_with("0x")) flags_text.remove_prefix(2);
    const auto flags = core::parse_hex_u32(flags_text);
    // Kept only when the complete bit is set and neither other bit is: 0x2 passes, 0x0 and 0x22 do
    // not.
    if (!flags || (*flags & kFlagComplete) == 0 || (*flags & kFlagsNotADevice) != 0) {
        return std::nullopt;
    }
    if (is_virtual_device(fields[5])) return std::nullopt;
    auto mac = core::normalize_unicast_mac(fields[3]);
    if (!mac) return std::nullopt;
    return std::pair{core::IpAddr::v4(*octets), ArpEntry{std::move(*mac), std::string(fields[5])}};
}

std::vector<core::IpAddr> default_gateways(std::string_view route_text) {
    std::vector<core::IpAddr> gateways;
    const auto lines = core::split_table_lines(route_text);
    // Starts at 1 to skip the header line.
    for (std::size_t i = 1; i < lines.size(); ++i) {
        const auto fields = core::split_table_fields(lines[i]);
        // Field 1 is the destination, all zeros for a default route; field 2 is the gateway, and
        // zero means no gateway.
        if (fields.size() < 3 || fields[1] != "00000000") continue;
        const auto word = core::parse_hex_u32(fields[2]);
        if (!word || *word == 0) continue;
        // The kernel prints the address in host byte order: the first octet is the low byte.
        gateways.push_back(core::IpAddr::v4({static_cast<std::uint8_t>(*word & 0xFF),
                                             static_cast<std::uint8_t>((*word >> 8) & 0xFF),
                                             static_cast<std::uint8_t>((*word >> 16) & 0xFF),
                                             static_cast<std::uint8_t>(*word >> 24)}));
    }
    return gateways;
}

NeighborTable build_neighbor_table(std::string_view arp_text, std::string_view route_text,
                                   const std::vector<std::string>& own_macs) {
    const std::vector<core::IpAddr> gateways = default_gateways(route_text);
    const auto is_gateway = [&](const core::IpAddr& a) {
        return std::ranges::find(gateways, a) != gateways.end();
    };
    std::vector<std::pair<core::IpAddr, ArpEntry>> entries;
    const auto lines = core::split_table_lines(arp_text);
    for (std::size_t i = 1; i < lines.size(); ++i) {
        if (auto entry = parse_arp_line(lines[i])) entries.push_back(std::move(*entry));
    }
    std::set<std::string> gateway_macs;
    for (const auto& [address, entry] : entries) {
        // Gateway MACs are gathered before filtering, so line order does not matter.
        if (is_gateway(address)) gateway_macs.insert(entry.mac);
    }
    NeighborTable table;
    for (auto& [address, entry] : entries) {
        // Other addresses answered with the router's hardware: proxy answers, not devices.
        if (!is_gateway(address) && gateway_macs.contains(entry.mac)) continue;
        if (std::ranges::find(own_macs, entry.mac) != own_macs.end()) continue;
        // If an address appears on more than one line, the later line wins.
        table.insert_or_assign(address, std::move(entry));
    }
    return table;
}

std::vector<std::string> own_mac_addresses(const std::filesystem::path& sys_root) {
    std::vector<std::string> macs;
    std::error_code ec;
    std::filesystem::directory_iterator it(sys_root / "class" / "net", ec);
    // A missing directory yields no MACs; an iteration error keeps those found so far.
    if (ec) return macs;
    for (; it != std::filesystem::directory_iterator(); it.increment(ec)) {
        if (ec) break;
        const auto text = read_utf8_file(it->path() / "address");
        if (!text) continue;
        // Trimmed because the file ends with a line break; unreadable or non-unicast addresses are
        // skipped.
        if (auto mac = core::normalize_unicast_mac(core::trim_white_space(*text))) {
            macs.push_back(std::move(*mac));
        }
    }
    return macs;
}

NeighborTable read_neighbor_table(const KernelRoots& roots) {
    return build_neighbor_table(read_text_or_empty(roots.proc / "net" / "arp"),
                                read_text_or_empty(roots.proc / "net" / "route"),
                                own_mac_addresses(roots.sys));
}

std::optional<std::string> lookup_neighbor_mac(const core::IpAddr& address,
                                               const KernelRoots& roots) {
    // Reads and filters every file on each call, so the answer matches read_neighbor_table.
    const NeighborTable table = read_neighbor_table(roots);
    const auto it = table.find(address);
    if (it == table.end()) return std::nullopt;
    return it->second.mac;
}

}  // namespace karvo

/*
 * Checks how the neighbor table is read from kernel text files. parse_arp_line filters lines of
 * the ARP table, and default_gateways reads gateway addresses from the route table.
 * build_neighbor_table combines both with the host's own MACs. read_neighbor_table and
 * lookup_neighbor_mac read those files under injected proc and sys roots, and the helpers build
 * lines and headers in the kernel's column layouts.
 */
#include "src/discovery/neighbor_table.hpp"

#include <gtest/gtest.h>

#include <string>

#include "core/base/ip_addr.hpp"
#include "tests/core/world/world_builders.hpp"
#include "tests/support/temp_dir.hpp"

namespace karvo {
namespace {

using karvo::core::test::ip;

// Lays out one line with the columns address, hardware type, flags, hardware address, mask and
// device, separated by runs of spaces.
std::string arp_line(std::string_view address, std::string_view flags, std::string_view mac,
                     std::string_view device) {
    return std::string(address) + "    0x1  " + std::string(flags) + "  " + std::string(mac) +
           "     *        " + std::string(device) + "\n";
}

constexpr std::string_view kArpHeader =
    "IP address       HW type     Flags       HW address            Mask     Device\n";
constexpr std::string_view kRouteHeader =
    "Iface\tDestination\tGateway \tFlags\tRefCnt\tUse\tMetric\tMask\t\tMTU\tWindow\tIRTT\n";

struct LineCase {
    std::string line;
    bool passes;
};

TEST(ParseArpLine, KeepsCompletePrivateEntriesOnPlainDevices) {
    // Flags 0x2, 0x6 and the doubled-prefix 0x0x2 pass, while 0x0, 0x22, 0x82 and non-hex flags
    // fail. Devices eth0, wlan0 and lo0 pass, while lo, Docker0, wg0, zt12 and vethab12 are
    // refused, so lo is matched exactly and lo0 is not caught by it.
    const LineCase cases[] = {
        {arp_line("192.168.1.20", "0x2", "AA:BB:CC:DD:EE:01", "eth0"), true},
        {arp_line("192.168.1.20", "0x6", "aa:bb:cc:dd:ee:01", "eth0"), true},
        {arp_line("192.168.1.20", "0x0x2", "aa:bb:cc:dd:ee:01", "eth0"), true},
        {arp_line("192.168.1.20", "0x0", "aa:bb:cc:dd:ee:01", "eth0"), false},
        {arp_line("192.168.1.20", "0x22", "aa:bb:cc:dd:ee:01", "eth0"), false},
        {arp_line("192.168.1.20", "0x82", "aa:bb:cc:dd:ee:01", "eth0"), false},
        {arp_line("192.168.1.20", "0xzz", "aa:bb:cc:dd:ee:01", "eth0"), false},
        {arp_line("192.168.1.20", "0x2", "aa:bb:cc:dd:ee:01", "Docker0"), false},
        {arp_line("192.168.1.20", "0x2", "aa:bb:cc:dd:ee:01", "lo"), false},
        {arp_line("192.168.1.20", "0x2", "aa:bb:cc:dd:ee:01", "lo0"), true},
        {arp_line("192.168.1.20", "0x2", "aa:bb:cc:dd:ee:01", "wlan0"), true},
        {arp_line("192.168.1.20", "0x2", "aa:bb:cc:dd:ee:01", "wg0"), false},
        {arp_line("192.168.1.20", "0x2", "aa:bb:cc:dd:ee:01", "zt12"), false},
        {arp_line("192.168.1.20", "0x2", "aa:bb:cc:dd:ee:01", "vethab12"), false},
        {arp_line("8.8.8.8", "0x2", "aa:bb:cc:dd:ee:01", "eth0"), false},
        {arp_line("169.254.1.1", "0x2", "aa:bb:cc:dd:ee:01", "eth0"), false},
        {arp_line("fe80::1", "0x2", "aa:bb:cc:dd:ee:01", "eth0"), false},
        {arp_line("172.31.255.255", "0x2", "aa:bb:cc:dd:ee:01", "eth0"), true},
        {arp_line("172.32.0.1", "0x2", "aa:bb:cc:dd:ee:01", "eth0"), false},
        {arp_line("10.0.0.1", "0x2", "00:00:00:00:00:00", "eth0"), false},
        {arp_line("10.0.0.1", "0x2", "01:bb:cc:dd:ee:01", "eth0"), false},
        {"10.0.0.1 0x1 0x2 aa:bb:cc:dd:ee:01 *", false},
    };
    // Only private IPv4 addresses pass, so public, 169.254, IPv6 and 172.32 addresses fail. An
    // all-zero MAC, a MAC whose first octet is 01 and a line missing its device column are refused
    // too.
    for (const auto& c : cases) {
        EXPECT_EQ(parse_arp_line(c.line).has_value(), c.passes) << c.line;
    }
    // A dash-separated uppercase MAC is normalised to lowercase with colons, while the device name
    // keeps its case.
    const auto entry = parse_arp_line(arp_line("10.1.2.3", "0x2", "AA-BB-CC-DD-EE-01", "Eth0"));
    ASSERT_TRUE(entry);
    EXPECT_EQ(entry->first, ip("10.1.2.3"));
    EXPECT_EQ(entry->second, (ArpEntry{"aa:bb:cc:dd:ee:01", "Eth0"}));
}

TEST(DefaultGateways, ReadsTheGatewayColumnOfDefaultRoutesLowByteFirst) {
    // The gateway column is hex with the low byte first. For example, 0101A8C0 gives the bytes C0,
    // A8, 01, 01, which is 192.168.1.1.
    const std::string routes = std::string(kRouteHeader) +
                               "eth0\t00000000\t0101A8C0\t0003\t0\t0\t0\t00000000\t0\t0\t0\n"
                               "eth0\t0001A8C0\t00000000\t0001\t0\t0\t0\t00FFFFFF\t0\t0\t0\n"
                               "wlan0\t00000000\t00000000\t0001\t0\t0\t0\t00000000\t0\t0\t0\n"
                               "wlan0\t00000000\tnothex\t0001\t0\t0\t0\t00000000\t0\t0\t0\n"
                               "eth1\t000000000\t0201A8C0\t0003\t0\t0\t0\t00000000\t0\t0\t0\n";
    EXPECT_EQ(default_gateways(routes), std::vector<core::IpAddr>{ip("192.168.1.1")});
}

TEST(BuildNeighborTable, DropsProxyAnswersOfTheGatewayAndOwnMacs) {
    const std::string arp = std::string(kArpHeader) +
                            arp_line("192.168.1.1", "0x2", "aa:aa:aa:aa:aa:01", "eth0") +
                            arp_line("192.168.1.77", "0x2", "aa:aa:aa:aa:aa:01", "eth0") +
                            arp_line("192.168.1.20", "0x2", "0a:bb:bb:bb:bb:02", "eth0") +
                            arp_line("192.168.1.30", "0x2", "cc:cc:cc:cc:cc:03", "eth0") +
                            arp_line("192.168.1.20", "0x2", "0a:bb:bb:bb:bb:02", "wlan0");
    const std::string routes =
        std::string(kRouteHeader) + "eth0\t00000000\t0101A8C0\t0003\t0\t0\t0\t00000000\t0\t0\t0\n";
    const NeighborTable table = build_neighbor_table(arp, routes, {"cc:cc:cc:cc:cc:03"});
    const NeighborTable expected = {
        {ip("192.168.1.1"), {"aa:aa:aa:aa:aa:01", "eth0"}},
        {ip("192.168.1.20"), {"0a:bb:bb:bb:bb:02", "wlan0"}},  // the later line wins
    };
    EXPECT_EQ(table, expected);
    // A header with no entries gives an empty table.
    EXPECT_TRUE(build_neighbor_table(kArpHeader, routes, {}).empty());
}

TEST(ReadNeighborTable, ReadsTheInjectedRootsAndLooksUpOneAddress) {
    const testing::TempDir dir;
    dir.write("proc/net/arp", std::string(kArpHeader) +
                                  arp_line("10.77.0.2", "0x2", "02:11:22:33:44:55", "lan0") +
                                  arp_line("10.77.0.3", "0x2", "02:00:00:00:00:09", "lan0"));
    // A route table holding only its header gives no default gateways.
    dir.write("proc/net/route", kRouteHeader);
    dir.write("sys/class/net/lan0/address", "02:00:00:00:00:09\n");
    dir.write("sys/class/net/lo/address", "00:00:00:00:00:00\n");
    const KernelRoots roots{dir.path() / "proc", dir.path() / "sys"};
    const NeighborTable table = read_neighbor_table(roots);
    ASSERT_EQ(table.size(), 1u);
    EXPECT_EQ(lookup_neighbor_mac(ip("10.77.0.2"), roots), "02:11:22:33:44:55");
    // lookup_neighbor_mac applies the same filtering, so the host's own MAC and an IPv6 address
    // both find nothing.
    EXPECT_EQ(lookup_neighbor_mac(ip("10.77.0.3"), roots), std::nullopt);
    EXPECT_EQ(lookup_neighbor_mac(ip("fe80::1"), roots), std::nullopt);
    // Roots that do not exist give an empty table, not an error.
    EXPECT_TRUE(read_neighbor_table({dir.path() / "none", dir.path() / "none"}).empty());
}

}  // namespace
}  // namespace karvo

/*
 * Tests two runtime queries: parsing a route table text into on-link routes, and judging from
 * neighbor table rows whether a remembered entry address still belongs to a device. word turns a
 * dotted IPv4 address into the 32-bit form the route table uses, so expected routes can be written
 * as addresses. neighbor_row builds one neighbor entry with its seen time in seconds and eth0 as
 * the default interface.
 */
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "core/facts/entry_address.hpp"
#include "core/facts/route_table.hpp"
#include "fact_test_support.hpp"

using namespace karvo::core;
using namespace karvo::core::testing;

namespace {

std::uint32_t word(std::string_view dotted) {
    return route_word(ip(dotted).v4_bytes());
}

// Passing std::nullopt as iface gives a row with no interface, which counts as different from
// every named interface.
NeighborEntry neighbor_row(std::string mac, std::string_view addr, std::int64_t seen,
                           std::optional<std::string> iface = "eth0") {
    return NeighborEntry{std::move(mac), std::move(iface), Timestamp::from_seconds(seen), ip(addr)};
}

const std::string kMac = "aa:bb:cc:dd:ee:ff";

}  // namespace

// Only three rows survive, in text order. The header is skipped and CRLF endings are accepted. The
// default route and the eth3 row go through a gateway, and a gateway written with 0x drops the
// eth5 row. The eth1 row has too few fields, eth2 has a nine-digit mask and eth4 has a zero mask.
// Lowercase hex, a '+' sign, extra leading zeros, runs of spaces and a last line without a newline
// are all accepted.
TEST(ParseRouteTable, KeepsOnLinkRoutesInHostOrder) {
    const std::string text =
        "Iface\tDestination\tGateway \tFlags\tRefCnt\tUse\tMetric\tMask\t\tMTU\tWindow\tIRTT\r\n"
        "eth0\t00000000\t0101A8C0\t0003\t0\t0\t100\t00000000\t0\t0\t0\n"
        "eth0\t0001A8C0\t00000000\t0001\t0\t0\t0\t00FFFFFF\t0\t0\t0\r\n"
        "wlan0\t0000000a\t00000000\t0001\t0\t0\t0\t+000000ff\t0\t0\t0\n"
        "eth1\t0002A8C0\t00000000\t0001\t0\t0\t0\n"                      // seven fields
        "eth2\t0003A8C0\t00000000\t0001\t0\t0\t0\t1FFFFFFFF\t0\t0\t0\n"  // mask too wide
        "eth3\t0004A8C0\t00000001\t0003\t0\t0\t0\t00FFFFFF\t0\t0\t0\n"   // via a gateway
        "eth4\t0005A8C0\t00000000\t0001\t0\t0\t0\t00000000\n"            // no mask
        "eth5\t0006A8C0\t0x000000\t0001\t0\t0\t0\t00FFFFFF\n"
        "  eth6   00000000000007A8C0 00000000 1 0 0 0 00FFFFFF";
    EXPECT_EQ(parse_route_table(text), (std::vector<RouteRow>{{"eth0", 0x0001A8C0, 0x00FFFFFF},
                                                              {"wlan0", 0x0A, 0xFF},
                                                              {"eth6", 0x0007A8C0, 0x00FFFFFF}}));
    EXPECT_TRUE(parse_route_table("").empty());

    // The table's words and an address's octets meet in the same byte order.
    const RouteRow lan = parse_route_table(text).front();
    EXPECT_EQ(lan.destination, word("192.168.1.0"));
    EXPECT_EQ(lan.mask, word("255.255.255.0"));
    EXPECT_TRUE(route_covers(lan, ip("192.168.1.77").v4_bytes()));
    EXPECT_FALSE(route_covers(lan, ip("192.168.2.77").v4_bytes()));
}

// Candidates are rows whose MAC exactly matches one of the device's MACs and whose address has the
// same family as the entry address. With no candidates the verdict is Unknown, and if any
// candidate still holds the address it is Keep.
TEST(AssessEntryAddress, Verdicts) {
    using namespace address_verdict;
    const std::vector<RouteRow> routes = {{"eth0", word("192.168.1.0"), word("255.255.255.0")},
                                          {"wlan0", word("10.0.0.0"), word("255.0.0.0")}};
    struct Case {
        std::string what;
        std::vector<NeighborEntry> rows;
        std::vector<std::string> macs;
        std::string address;
        std::vector<RouteRow> routes;
        AddressVerdict expected;
    };
    // A route covering the old address narrows the candidates to its subnet, and to its interface
    // when they sit on a routed one. The rest must agree on interface and, when the address is not
    // covered, fall under one route, or the verdict is Ambiguous. The newest row then gives the
    // new address, unless another MAC also holds that address. With IPv4-only routes, IPv6
    // candidates are judged by interface and time alone, and a repeated MAC in the list does no
    // harm.
    const std::vector<Case> cases = {
        {"no rows", {}, {kMac}, "192.168.1.20", routes, Unknown{}},
        {"no macs", {neighbor_row(kMac, "192.168.1.35", 1)}, {}, "192.168.1.20", routes, Unknown{}},
        {"other family only",
         {neighbor_row(kMac, "192.168.1.35", 1)},
         {kMac},
         "fe80::1",
         routes,
         Unknown{}},
        {"mac compared exactly",
         {neighbor_row("AA:BB:CC:DD:EE:FF", "192.168.1.35", 1)},
         {kMac},
         "192.168.1.20",
         routes,
         Unknown{}},
        {"still there",
         {neighbor_row(kMac, "192.168.1.20", 1), neighbor_row(kMac, "192.168.1.35", 2)},
         {kMac},
         "192.168.1.20",
         routes,
         Keep{}},
        {"moved on the subnet",
         {neighbor_row(kMac, "192.168.1.35", 1)},
         {kMac},
         "192.168.1.20",
         routes,
         Moved{ip("192.168.1.35")}},
        {"another device holds the new address",
         {neighbor_row(kMac, "192.168.1.35", 1),
          neighbor_row("11:22:33:44:55:66", "192.168.1.35", 1)},
         {kMac},
         "192.168.1.20",
         routes,
         Ambiguous{}},
        {"candidates disagree on interface",
         {neighbor_row(kMac, "192.168.1.35", 1, "eth0"),
          neighbor_row(kMac, "10.0.0.7", 1, "wlan0")},
         {kMac},
         "172.16.0.9",
         routes,
         Ambiguous{}},
        {"newest candidate wins",
         {neighbor_row(kMac, "192.168.1.35", 10), neighbor_row(kMac, "192.168.1.36", 11)},
         {kMac},
         "192.168.1.20",
         routes,
         Moved{ip("192.168.1.36")}},
        {"covering route narrows to its interface and subnet",
         {neighbor_row(kMac, "10.0.0.7", 20, "wlan0"),
          neighbor_row(kMac, "192.168.1.40", 5, "eth0")},
         {kMac},
         "192.168.1.20",
         routes,
         Moved{ip("192.168.1.40")}},
        {"no candidate on the covering subnet",
         {neighbor_row(kMac, "10.0.0.7", 1, "eth0")},
         {kMac},
         "192.168.1.20",
         routes,
         Ambiguous{}},
        {"no route on that interface keeps all, then the subnet decides",
         {neighbor_row(kMac, "192.168.1.40", 1, "eth9")},
         {kMac},
         "192.168.1.20",
         routes,
         Moved{ip("192.168.1.40")}},
        {"without routes the interface still must agree",
         {neighbor_row(kMac, "10.0.0.7", 1, "eth0"),
          neighbor_row(kMac, "192.168.1.40", 2, std::nullopt)},
         {kMac},
         "192.168.1.20",
         {},
         Ambiguous{}},
        {"without routes any subnet will do",
         {neighbor_row(kMac, "10.0.0.7", 3), neighbor_row(kMac, "192.168.1.40", 2)},
         {kMac},
         "192.168.1.20",
         {},
         Moved{ip("10.0.0.7")}},
        {"uncovered candidates on different routes",
         {neighbor_row(kMac, "10.0.0.7", 3), neighbor_row(kMac, "192.168.1.40", 2)},
         {kMac},
         "172.16.0.1",
         routes,
         Ambiguous{}},
        {"a device's rows among other devices' rows, under either of its MACs",
         {neighbor_row("00:00:00:00:00:02", "192.168.1.41", 7),
          neighbor_row("11:22:33:44:55:66", "192.168.1.50", 9),
          neighbor_row(kMac, "192.168.1.40", 3),
          neighbor_row("11:22:33:44:55:66", "192.168.1.41", 1)},
         {kMac, "00:00:00:00:00:02", kMac},
         "192.168.1.20",
         routes,
         Ambiguous{}},
        {"the same rows, the newest one's address held by no other MAC",
         {neighbor_row("00:00:00:00:00:02", "192.168.1.41", 7),
          neighbor_row("11:22:33:44:55:66", "192.168.1.50", 9),
          neighbor_row(kMac, "192.168.1.40", 3)},
         {kMac, "00:00:00:00:00:02", kMac},
         "192.168.1.20",
         routes,
         Moved{ip("192.168.1.41")}},
        {"ipv6 moves by interface and time",
         {neighbor_row(kMac, "fe80::2", 1), neighbor_row(kMac, "fe80::3", 2),
          neighbor_row(kMac, "10.0.0.1", 9)},
         {kMac, "00:00:00:00:00:01"},
         "fe80::1",
         routes,
         Moved{ip("fe80::3")}},
    };
    // The case's label is streamed after a failure, because the verdict alone does not say which
    // case broke.
    for (const auto& c : cases) {
        EXPECT_EQ(assess_entry_address(c.rows, c.macs, ip(c.address), c.routes), c.expected)
            << c.what;
    }
}

/*
 * Tests CIDR parsing and the steps that turn routing-table rows into LAN networks:
 * interface_networks filters and deduplicates the rows, in_interface_networks tests membership,
 * describe_network rates any CIDR against the interface networks, and detected_networks and
 * listed_networks build the lists shown to the user. route builds a RouteRow from dotted text, and
 * kLanOwn gives the host's own addresses that every call takes.
 */
#include "src/candidates/lan_networks.hpp"

#include <gtest/gtest.h>

#include <cstring>

using namespace karvo;

namespace {

// Dereferences parse_ipv4, so only well-formed dotted quads may be passed.
core::RouteRow route(const char* iface, const char* dest, const char* mask) {
    return {iface, core::route_word(*core::parse_ipv4(dest)),
            core::route_word(*core::parse_ipv4(mask))};
}

const std::vector<boost::asio::ip::address> kLanOwn = {
    boost::asio::ip::make_address("192.168.1.10"), boost::asio::ip::make_address("10.50.0.1")};

TEST(ParseCidr, Table) {
    const std::pair<const char*, const char*> cases[] = {
        {"192.168.1.77/24", "192.168.1.0/24"},
        {"10.0.0.1/+8", "10.0.0.0/8"},
        {"10.0.0.1/008", "10.0.0.0/8"},
        {"0.0.0.0/0", "0.0.0.0/0"},
        {"10.1.2.3/32", "10.1.2.3/32"},
        {"10.0.0.1/33", nullptr},
        {"10.0.0.1/-1", nullptr},
        {"10.0.0.1/", nullptr},
        {"10.0.0.1/+", nullptr},
        {"010.0.0.1/8", nullptr},
        {"256.0.0.1/8", nullptr},
        {"10.0.0/8", nullptr},
        {"fe80::/64", nullptr},
        {"10.0.0.1", nullptr},
        {"10.0.0.1/8/", nullptr},
        {" 10.0.0.1/8", nullptr},
    };
    for (const auto& [text, expected] : cases) {
        const auto parsed = parse_cidr(text);
        if (!expected) {
            EXPECT_FALSE(parsed) << text;
            continue;
        }
        ASSERT_TRUE(parsed) << text;
        EXPECT_EQ(parsed->text, expected) << text;
    }
    // An empty list counts as valid; one bad entry makes the whole list invalid.
    EXPECT_TRUE(all_networks_valid(std::vector<std::string>{}));
    EXPECT_FALSE(all_networks_valid(std::vector<std::string>{"10.0.0.0/8", "x"}));
}

TEST(InterfaceNetworks, OnlyLanNetworksOncePerText) {
    const std::vector<core::RouteRow> routes = {
        route("eth0", "192.168.1.0", "255.255.255.0"),
        route("eth1", "192.168.1.0", "255.255.255.0"),  // same text: the first name stays
        route("wan0", "8.8.0.0", "255.255.0.0"),        // public
        route("lo9", "127.0.0.0", "255.0.0.0"),         // loopback
        route("own", "10.50.0.0", "255.255.255.0"),     // its first address is the host's own
        route("br0", "10.77.0.0", "255.255.0.0"),
    };
    // Output keeps route order; eth1 repeats eth0's CIDR text and is dropped, and the public,
    // loopback and own-address networks never appear, leaving two networks.
    const auto nets = interface_networks(routes, kLanOwn, false);
    ASSERT_EQ(nets.size(), 2U);
    EXPECT_EQ(nets[0].cidr, "192.168.1.0/24");
    EXPECT_EQ(nets[0].iface, "eth0");
    EXPECT_EQ(nets[1].cidr, "10.77.0.0/16");
    EXPECT_EQ(nets[1].iface, "br0");
    EXPECT_TRUE(in_interface_networks(nets, {192, 168, 1, 200}));
    EXPECT_TRUE(in_interface_networks(nets, {10, 77, 200, 1}));
    EXPECT_FALSE(in_interface_networks(nets, {192, 168, 2, 1}));
    EXPECT_FALSE(in_interface_networks(nets, {8, 8, 8, 8}));
}

TEST(DescribeNetwork, AgainstOneInterfaceNetwork) {
    const std::vector<core::RouteRow> routes = {route("eth0", "192.168.1.0", "255.255.255.0")};
    const auto ifaces = interface_networks(routes, kLanOwn, false);
    struct Case {
        const char* cidr;
        const char* iface;
        std::uint64_t size;
        bool sweepable, routed, detected;
    };
    const Case cases[] = {
        {"192.168.1.0/24", "eth0", 254, true, false, true},
        {"192.168.1.128/25", "eth0", 126, true, false, false},
        {"192.168.0.0/16", "", 65534, false, true, false},
        {"10.1.0.0/20", "", 4094, true, true, false},
        {"10.1.0.0/19", "", 8190, false, true, false},
        {"192.168.1.4/30", "eth0", 2, true, false, false},
        {"192.168.1.4/31", "eth0", 0, false, false, false},
        {"192.168.1.4/32", "eth0", 0, false, false, false},
        {"8.8.8.0/24", "", 254, false, true, false},
    };
    for (const Case& c : cases) {
        // Dereferences parse_cidr, so every case text must be valid CIDR.
        const LanNetwork got = describe_network(*parse_cidr(c.cidr), ifaces, kLanOwn, false);
        EXPECT_EQ(got.cidr, c.cidr);
        EXPECT_EQ(got.iface, c.iface) << c.cidr;
        EXPECT_EQ(got.size, c.size) << c.cidr;
        EXPECT_EQ(got.sweepable, c.sweepable) << c.cidr;
        EXPECT_EQ(got.routed, c.routed) << c.cidr;
        EXPECT_EQ(got.detected, c.detected) << c.cidr;
    }
    // An interface /16 is the largest sweepable network on an interface.
    const std::vector<core::RouteRow> wide = {route("br0", "10.20.0.0", "255.255.0.0")};
    const auto wide_ifaces = interface_networks(wide, kLanOwn, false);
    // For an interface network the limit is /16: the /16 itself is sweepable while the wider /15,
    // which is routed, is not.
    EXPECT_TRUE(
        describe_network(*parse_cidr("10.20.0.0/16"), wide_ifaces, kLanOwn, false).sweepable);
    EXPECT_FALSE(
        describe_network(*parse_cidr("10.20.0.0/15"), wide_ifaces, kLanOwn, false).sweepable);
}

TEST(DetectedNetworks, InnerNetworkTakesTheOuterName) {
    const std::vector<core::RouteRow> routes = {
        route("br0", "10.0.0.0", "255.255.0.0"),
        route("eth1", "10.0.5.0", "255.255.255.0"),
    };
    // Both routes are kept, the outer br0 /16 first; the inner /24 is reported under br0 rather
    // than its own eth1.
    const auto nets = detected_networks(routes, kLanOwn, false);
    ASSERT_EQ(nets.size(), 2U);
    EXPECT_EQ(nets[1].cidr, "10.0.5.0/24");
    EXPECT_EQ(nets[1].iface, "br0");
    EXPECT_TRUE(nets[1].detected);

    const auto listed = listed_networks(
        routes, kLanOwn, false, std::vector<std::string>{"bad", "10.0.5.9/24", "172.16.0.0/24"});
    ASSERT_EQ(listed.size(), 2U);
    EXPECT_EQ(listed[0].cidr, "10.0.5.0/24");
    EXPECT_TRUE(listed[1].routed);
    EXPECT_EQ(listed_networks(routes, kLanOwn, false, std::nullopt).size(), 2U);
}

}  // namespace

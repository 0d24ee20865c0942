/*
 * Tests parsing of IPv4 and IPv6 text and the canonical text written back, then the ordering of
 * addresses and the IPv4-mapped check.
 */
#include "core/base/ip_addr.hpp"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

using namespace karvo::core;

// IPv4 needs exactly four decimal parts, each at most 255, with no leading zeros, signs, hex or
// spaces. IPv6 output is lower case; the longest zero run, the first of equal ones, becomes "::"
// only when it spans at least two groups.
TEST(IpAddr, ParsesAndWritesStandardText) {
    struct Case {
        std::string in;
        std::string out;  // empty: refused
    };
    // An ::ffff: address is written back with a dotted IPv4 tail however it was given; other
    // embedded IPv4 tails come back as hex groups. Zone suffixes such as "%eth0" and bracketed
    // forms are refused.
    const std::vector<Case> cases = {
        {"192.168.1.10", "192.168.1.10"},
        {"0.0.0.0", "0.0.0.0"},
        {"255.255.255.255", "255.255.255.255"},
        {"192.168.001.10", ""},
        {"256.1.1.1", ""},
        {"1.2.3", ""},
        {"1.2.3.4.5", ""},
        {"127.1", ""},
        {"1.2.3.4 ", ""},
        {"1..2.3", ""},
        {"+1.2.3.4", ""},
        {"0x7f.0.0.1", ""},
        {"1234.1.1.1", ""},
        {"FE80:0:0:0:0:0:0:1", "fe80::1"},
        {"::", "::"},
        {"::1", "::1"},
        {"1::", "1::"},
        {"2001:db8:0:0:1:0:0:1", "2001:db8::1:0:0:1"},     // first of two equal runs
        {"2001:db8:0:1:0:0:0:1", "2001:db8:0:1::1"},       // longest run wins
        {"2001:db8:0:1:1:1:1:1", "2001:db8:0:1:1:1:1:1"},  // a single zero group stays
        {"2001:0DB8::0001", "2001:db8::1"},
        {"1::2:3:4:5:6:7", "1:0:2:3:4:5:6:7"},
        {"::ffff:192.0.2.1", "::ffff:192.0.2.1"},
        {"0:0:0:0:0:ffff:c000:0201", "::ffff:192.0.2.1"},
        {"::1.2.3.4", "::102:304"},
        {"1:2:3:4:5:6:1.2.3.4", "1:2:3:4:5:6:102:304"},
        {"1:2:3:4:5:6:7::8", ""},  // "::" must stand for at least one group
        {"1:2:3:4:5:6:7:8:9", ""},
        {"1:2:3:4:5:6:7", ""},
        {":1::2", ""},
        {"1::2:", ""},
        {":::", ""},
        {"1::2::3", ""},
        {"12345::1", ""},
        {"g::1", ""},
        {"fe80::1%eth0", ""},
        {"[::1]", ""},
        {"::1.2.3", ""},
        {"::01.2.3.4", ""},
        {"1.2.3.4::", ""},
        {"::1.2.3.4:5", ""},
        {"", ""},
    };
    for (const auto& c : cases) {
        const auto addr = parse_ip_addr(c.in);
        // A refused input must give no value; an accepted one must write back exactly the expected
        // text.
        ASSERT_EQ(addr.has_value(), !c.out.empty()) << c.in;
        if (addr) {
            EXPECT_EQ(ip_text(*addr), c.out) << c.in;
        }
    }
}

TEST(IpAddr, OrdersV4BeforeV6AndMapsIpv4) {
    const auto v4 = *parse_ip_addr("10.0.0.2");
    const auto mapped = *parse_ip_addr("::ffff:10.0.0.2");
    // The mapped form is a distinct IPv6 value and does not equal the IPv4 address, though
    // mapped_v4 recovers it.
    EXPECT_NE(v4, mapped);
    EXPECT_EQ(mapped.mapped_v4(), v4);
    EXPECT_FALSE(v4.mapped_v4());
    EXPECT_FALSE(parse_ip_addr("::10.0.0.2")->mapped_v4());

    std::map<IpAddr, int> m;
    for (const char* t : {"::1", "10.0.0.10", "10.0.0.2", "::", "255.255.255.255"}) {
        m[*parse_ip_addr(t)] = 0;
    }
    std::vector<std::string> order;
    for (const auto& [k, v] : m) order.push_back(ip_text(k));
    EXPECT_EQ(order,
              (std::vector<std::string>{"10.0.0.2", "10.0.0.10", "255.255.255.255", "::", "::1"}));
    // A default-constructed IpAddr is the IPv4 address 0.0.0.0.
    EXPECT_EQ(ip_text(IpAddr{}), "0.0.0.0");
}

/*
 * Tests `classify_address`, which sorts an address into `Lan`, `Public` or `Blocked` given the
 * machine's own addresses and a flag that allows loopback. Also covers `is_special_ipv4` and round
 * trips between `core::IpAddr` and asio addresses.
 */
#include "src/fetch/address_class.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace karvo {
namespace {

namespace net = boost::asio::ip;

// A parse failure fails the test, but a default `IpAddr` is returned so the remaining cases still
// run.
core::IpAddr parsed_addr(const std::string& text) {
    const auto parsed = core::parse_ip_addr(text);
    EXPECT_TRUE(parsed) << text;
    return parsed.value_or(core::IpAddr{});
}

// Expected class with the loopback flag off and on; only loopback rows differ between the two.
struct ClassCase {
    const char* address;
    AddressClass without_loopback;
    AddressClass with_loopback;
};

TEST(ClassifyAddress, RangesOfBothFamilies) {
    const ClassCase cases[] = {
        {"192.168.1.10", AddressClass::Lan, AddressClass::Lan},
        {"10.0.0.1", AddressClass::Lan, AddressClass::Lan},
        {"172.16.0.1", AddressClass::Lan, AddressClass::Lan},
        {"172.31.255.255", AddressClass::Lan, AddressClass::Lan},
        {"172.32.0.1", AddressClass::Public, AddressClass::Public},
        {"127.0.0.1", AddressClass::Blocked, AddressClass::Lan},
        {"127.255.0.9", AddressClass::Blocked, AddressClass::Lan},
        {"::1", AddressClass::Blocked, AddressClass::Lan},
        {"::ffff:127.0.0.1", AddressClass::Blocked, AddressClass::Blocked},
        {"169.254.1.1", AddressClass::Blocked, AddressClass::Blocked},
        {"169.1.2.3", AddressClass::Public, AddressClass::Public},
        {"100.64.0.1", AddressClass::Blocked, AddressClass::Blocked},
        {"100.127.255.255", AddressClass::Blocked, AddressClass::Blocked},
        {"100.128.0.1", AddressClass::Public, AddressClass::Public},
        {"198.18.0.1", AddressClass::Blocked, AddressClass::Blocked},
        {"198.19.255.255", AddressClass::Blocked, AddressClass::Blocked},
        {"198.17.0.1", AddressClass::Public, AddressClass::Public},
        {"198.20.0.1", AddressClass::Public, AddressClass::Public},
        {"198.51.100.7", AddressClass::Blocked, AddressClass::Blocked},
        {"203.0.113.5", AddressClass::Blocked, AddressClass::Blocked},
        {"203.0.114.5", AddressClass::Public, AddressClass::Public},
        {"192.0.0.9", AddressClass::Blocked, AddressClass::Blocked},
        {"192.0.2.1", AddressClass::Blocked, AddressClass::Blocked},
        {"192.88.99.1", AddressClass::Blocked, AddressClass::Blocked},
        {"255.255.255.255", AddressClass::Blocked, AddressClass::Blocked},
        {"224.0.0.251", AddressClass::Blocked, AddressClass::Blocked},
        {"0.1.2.3", AddressClass::Blocked, AddressClass::Blocked},
        {"8.8.8.8", AddressClass::Public, AddressClass::Public},
        {"::", AddressClass::Blocked, AddressClass::Blocked},
        {"fd12::1", AddressClass::Lan, AddressClass::Lan},
        {"fc00::1", AddressClass::Lan, AddressClass::Lan},
        {"2a00::1", AddressClass::Public, AddressClass::Public},
        {"fe80::1", AddressClass::Blocked, AddressClass::Blocked},
        {"febf::1", AddressClass::Blocked, AddressClass::Blocked},
        {"fec0::1", AddressClass::Blocked, AddressClass::Blocked},
        {"ff02::1", AddressClass::Blocked, AddressClass::Blocked},
        {"2001:db8::1", AddressClass::Blocked, AddressClass::Blocked},
        {"2001::1", AddressClass::Blocked, AddressClass::Blocked},
        {"2001:470::1", AddressClass::Public, AddressClass::Public},
        {"2002::1", AddressClass::Blocked, AddressClass::Blocked},
        {"64:ff9b::1.2.3.4", AddressClass::Blocked, AddressClass::Blocked},
        {"100::1", AddressClass::Blocked, AddressClass::Blocked},
        {"100:0:0:1::1", AddressClass::Blocked, AddressClass::Blocked},
        {"3fff::1", AddressClass::Public, AddressClass::Public},
        {"4000::1", AddressClass::Blocked, AddressClass::Blocked},
        {"::ffff:10.0.0.1", AddressClass::Lan, AddressClass::Lan},
        {"::ffff:8.8.8.8", AddressClass::Public, AddressClass::Public},
        {"::10.0.0.1", AddressClass::Blocked, AddressClass::Blocked},
    };
    // An empty list of own addresses, so only the ranges decide the class.
    const std::vector<net::address> none;
    for (const ClassCase& c : cases) {
        EXPECT_EQ(classify_address(none, false, parsed_addr(c.address)), c.without_loopback)
            << c.address;
        EXPECT_EQ(classify_address(none, true, parsed_addr(c.address)), c.with_loopback)
            << c.address;
    }
}

// An own address is blocked even with loopback allowed. A neighbour one address away stays `Lan`,
// and the mapped form of an own IPv4 address is blocked as well.
TEST(ClassifyAddress, OwnAddressesAreBlockedInEveryForm) {
    const std::vector<net::address> own{net::make_address("192.168.1.10"),
                                        net::make_address("fd00::5")};
    EXPECT_EQ(classify_address(own, false, parsed_addr("192.168.1.10")), AddressClass::Blocked);
    EXPECT_EQ(classify_address(own, true, parsed_addr("192.168.1.10")), AddressClass::Blocked);
    EXPECT_EQ(classify_address(own, false, parsed_addr("192.168.1.11")), AddressClass::Lan);
    EXPECT_EQ(classify_address(own, false, parsed_addr("fd00::5")), AddressClass::Blocked);
    // The mapped form reaches the same host.
    EXPECT_EQ(classify_address(own, false, parsed_addr("::ffff:192.168.1.10")),
              AddressClass::Blocked);
    EXPECT_EQ(classify_address(own, false, parsed_addr("::ffff:192.168.1.11")), AddressClass::Lan);
    // Families are compared separately: the IPv4-compatible form is not the own address.
    const std::vector<net::address> own_v6{net::make_address("::c0a8:10a")};
    EXPECT_EQ(classify_address(own_v6, false, parsed_addr("192.168.1.10")), AddressClass::Lan);
}

TEST(IsSpecialIpv4, IgnoresLoopbackAllowance) {
    EXPECT_EQ(is_special_ipv4({127, 0, 0, 1}), AddressClass::Blocked);
    EXPECT_EQ(is_special_ipv4({192, 168, 0, 1}), AddressClass::Lan);
    EXPECT_EQ(is_special_ipv4({1, 2, 3, 4}), AddressClass::Public);
}

// The mapped address comes back as the same IPv6 address, not as an IPv4 one.
TEST(AddressConversion, RoundTripsBothFamilies) {
    for (const char* text : {"10.1.2.3", "fd12::7", "::ffff:1.2.3.4"}) {
        const net::address a = net::make_address(text);
        EXPECT_EQ(to_asio_address(to_ip_addr(a)), a) << text;
    }
}

}  // namespace
}  // namespace karvo

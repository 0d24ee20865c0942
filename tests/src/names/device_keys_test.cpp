/*
 * Checks how a device's name key is chosen from its identity keys and locators, and how endpoints
 * become scheme:port keys. It also checks how device_alias and capability_alias look these keys up
 * in a names map: they try several candidate keys in a fixed order and return the first exact
 * match.
 */
#include "src/names/device_keys.hpp"

#include <gtest/gtest.h>

#include <vector>

#include "core/base/ip_addr.hpp"

using namespace karvo;
using core::KeyClass;

namespace {

// Dereferences the parse result directly, so every test address must be valid text.
core::Locator locator(std::string_view ip) {
    core::Locator l;
    l.ip = *core::parse_ip_addr(ip);
    return l;
}

// Returns an entity with the given identity keys, one locator per address, and id 7 unless another
// id is given.
core::Entity entity(std::vector<core::IdentityKey> keys, std::vector<std::string_view> ips = {},
                    core::u128 id = 7) {
    core::Entity e;
    e.id = core::EntityId(id);
    e.identity_keys = std::move(keys);
    for (auto ip : ips) e.locators.push_back(locator(ip));
    return e;
}

core::Endpoint port_endpoint(std::string scheme, std::optional<std::uint16_t> port) {
    core::Endpoint e;
    e.scheme = std::move(scheme);
    e.port = port;
    return e;
}

}  // namespace

TEST(DeviceKeys, DeviceKeyPreference) {
    const struct {
        core::Entity entity;
        std::string key;
    } cases[] = {
        {entity({{KeyClass::Mac, "aa:00:00:00:00:02"},
                 {KeyClass::Mac, "aa:00:00:00:00:01"},
                 {KeyClass::Hostname, "nas"}}),
         "mac:aa:00:00:00:00:01"},
        {entity({{KeyClass::Hostname, "nas"}, {KeyClass::Site, "s1"}, {KeyClass::Udn, "u1"}}),
         "udn:u1"},
        {entity({{KeyClass::Hostname, "nas"}, {KeyClass::Site, "s1"}}), "site:s1"},
        {entity({{KeyClass::Hostname, "NAS"}}, {"10.0.0.5"}), "host:NAS"},
        {entity({{KeyClass::Pin, "p"}, {KeyClass::Address, "10.0.0.9"}},
                {"fe80::1", "10.0.0.5", "10.0.0.6"}),
         "ip:10.0.0.5"},
        {entity({}, {"FE80:0:0:0:0:0:0:2", "fe80::1"}), "ip:fe80::2"},
        {entity({{KeyClass::Agent, "a"}, {KeyClass::Machine, "m"}}, {}, 42), "entity:42"},
    };
    // Mac wins, and the key ending 01 is chosen over the 02 listed first. Then udn beats site and
    // site beats hostname, and a hostname keeps its case and beats a locator. Pin and address keys
    // are passed over in favour of the first IPv4 locator, even one listed after an IPv6 address.
    // An IPv6-only entity takes its first address in compressed lower case, and agent and machine
    // keys fall back to the entity id.
    for (const auto& c : cases) EXPECT_EQ(device_key(c.entity), c.key);
}

TEST(DeviceKeys, EndpointNameKey) {
    // The scheme is lower-cased, and the port is appended only when one is present.
    EXPECT_EQ(endpoint_name_key(port_endpoint("HTTPS", 443)), "https:443");
    EXPECT_EQ(endpoint_name_key(port_endpoint("ssh", std::nullopt)), "ssh");
}

TEST(DeviceKeys, DeviceAliasTriesCandidatesInOrder) {
    const auto two_macs = entity(
        {{KeyClass::Mac, "aa:00:00:00:00:02"}, {KeyClass::Mac, "aa:00:00:00:00:01"}}, {"10.0.0.5"});
    // Two locators, so both an IPv4 and an IPv6 ip key are candidates.
    const auto host_only = entity({{KeyClass::Hostname, "nas"}}, {"10.0.0.5", "fe80::5"});

    // The device key beats a locator's ip key.
    EXPECT_EQ(device_alias(host_only, {{"host:nas", "A"}, {"ip:10.0.0.5", "B"}}), "A");
    // The second mac key, which is not the device key, is a candidate of its own.
    EXPECT_EQ(device_alias(two_macs, {{"mac:aa:00:00:00:00:02", "M2"}}), "M2");
    // Any locator's ip key, IPv6 included, when nothing better matches.
    EXPECT_EQ(device_alias(host_only, {{"ip:fe80::5", "V6"}}), "V6");
    // Keys compare as exact bytes.
    EXPECT_EQ(device_alias(host_only, {{"host:NAS", "A"}}), std::nullopt);
    EXPECT_EQ(device_alias(host_only, {}), std::nullopt);
}

TEST(DeviceKeys, CapabilityAliasPrefersCandidateKeysOverEndpoints) {
    const auto e = entity({{KeyClass::Mac, "aa:bb:cc:dd:ee:ff"}}, {"10.0.0.5"});
    const std::vector<core::Endpoint> endpoints{port_endpoint("https", 443),
                                                port_endpoint("ssh", 22)};
    // Names are keyed by a device candidate key, a bar, then the endpoint key.
    const NamesMap names{{"mac:aa:bb:cc:dd:ee:ff|ssh:22", "shell"},
                         {"ip:10.0.0.5|https:443", "web"}};

    // The mac key outranks the ip key, so shell wins even though its ssh endpoint comes after
    // https in the list.
    auto alias = capability_alias(e, endpoints, names);
    ASSERT_TRUE(alias);
    EXPECT_EQ(alias->name, "shell");
    EXPECT_EQ(alias->key, "mac:aa:bb:cc:dd:ee:ff|ssh:22");

    // With only the https endpoint left, the ip candidate supplies the match.
    alias = capability_alias(e, std::span(endpoints).first(1), names);
    ASSERT_TRUE(alias);
    EXPECT_EQ(alias->name, "web");

    // A portless endpoint matches only a portless key, and the other way round.
    const std::vector<core::Endpoint> portless{port_endpoint("SSH", std::nullopt)};
    // SSH is lowered to ssh, which matches none of the ported keys here.
    EXPECT_FALSE(capability_alias(e, portless, names));
    const NamesMap bare{{"mac:aa:bb:cc:dd:ee:ff|ssh", "bare"}};
    alias = capability_alias(e, portless, bare);
    ASSERT_TRUE(alias);
    EXPECT_EQ(alias->name, "bare");
    // No endpoints means no capability key and no alias.
    EXPECT_FALSE(capability_alias(e, {}, names));
}

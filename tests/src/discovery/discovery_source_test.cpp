/*
 * Checks the registry of discovery sources and two helpers the sources share. The registry has a
 * fixed start order and can be searched by name. The helpers give an address its scope and work
 * out an observation's expiry from its lifetime. Each test calls the functions directly with
 * literal inputs and compares the results.
 */
#include "src/discovery/discovery_source.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/base/ip_addr.hpp"
#include "src/app/banner.hpp"
#include "src/discovery/address_scope.hpp"
#include "src/discovery/observation_send.hpp"

namespace karvo {
namespace {

// The registry order must equal kDiscoverySourceNames, so adding or reordering a source means
// changing both the registry and the banner's list.
TEST(DiscoverySources, StartInTheOrderTheBannerNames) {
    std::vector<std::string_view> names;
    for (const DiscoverySource& source : discovery_sources()) names.push_back(source.name());
    EXPECT_EQ(names, (std::vector<std::string_view>{"mdns", "ssdp", "neighbor", "ws-discovery"}));
    EXPECT_EQ(names, std::vector<std::string_view>(kDiscoverySourceNames.begin(),
                                                   kDiscoverySourceNames.end()));
    EXPECT_EQ(find_discovery_source("neighbor")->name(), "neighbor");
    // An unknown name gives a null pointer, not an error.
    EXPECT_EQ(find_discovery_source("arp"), nullptr);
}

TEST(DiscoveryAddressScope, PrivateRangesAreLanAndTheRestUnknown) {
    // The 172 cases sit just inside and just outside the 172.16 to 172.31 block. Only 169.254 is
    // LinkLocal, and IPv6 link-local and unique-local addresses stay Unknown along with loopback
    // and public ones.
    const std::pair<std::string_view, core::AddressScope> cases[] = {
        {"127.0.0.1", core::AddressScope::Unknown},
        {"172.31.255.255", core::AddressScope::Lan},
        {"172.32.0.1", core::AddressScope::Unknown},
        {"172.15.0.1", core::AddressScope::Unknown},
        {"10.0.0.1", core::AddressScope::Lan},
        {"192.168.0.1", core::AddressScope::Lan},
        {"192.169.0.1", core::AddressScope::Unknown},
        {"169.254.10.20", core::AddressScope::LinkLocal},
        {"8.8.8.8", core::AddressScope::Unknown},
        {"fe80::1", core::AddressScope::Unknown},
        {"fd00::1", core::AddressScope::Unknown},
    };
    for (const auto& [text, scope] : cases) {
        // The dereference assumes every text in the table parses as an address.
        EXPECT_EQ(discovery_address_scope(*core::parse_ip_addr(text)), scope) << text;
    }
}

TEST(DiscoveryObservation, LifetimeZeroEndsAtOnceAndAnUnrepresentableOneNeverExpires) {
    const core::Timestamp now{1'700'000'000, 5};
    // A zero lifetime sets the expiry and the first and last seen times all to now, and leaves the
    // id at its default value.
    const auto ended = discovery_observation("ssdp", {}, 0, now);
    EXPECT_EQ(ended.expires_at, now);
    EXPECT_EQ(ended.first_seen_at, now);
    EXPECT_EQ(ended.last_seen_at, now);
    EXPECT_EQ(ended.id, core::ObservationId{});
    EXPECT_EQ(discovery_observation("ssdp", {}, 1800, now).expires_at, now.plus_seconds(1800));
    EXPECT_EQ(discovery_observation("mdns", {}, std::nullopt, now).expires_at, std::nullopt);
    // UINT64_MAX seconds cannot be added to the timestamp, so the observation gets no expiry at
    // all, the same as a missing lifetime.
    EXPECT_EQ(discovery_observation("ssdp", {}, UINT64_MAX, now).expires_at, std::nullopt);
}

}  // namespace
}  // namespace karvo

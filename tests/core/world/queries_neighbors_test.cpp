/*
 * Checks neighbor_entries, which lists address-to-MAC entries drawn from the world's live
 * observations whose source is neighbor. The test stores one observation for each exclusion and
 * each pairing rule, then compares the whole result at time 200. By the expected list, an
 * observation needs a MAC, must not be retracted, and must not expire at or before now. Every
 * address in it pairs with the payload's last MAC and last iface extension, and the time given is
 * first_seen_at.
 */
#include "core/world/queries_neighbors.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/base/ip_addr.hpp"
#include "tests/core/world/world_builders.hpp"

using namespace karvo::core;

namespace {

using karvo::core::test::ip;

// The scope is fixed to Lan; only the address text varies.
attr::Address neighbor_address(std::string_view text) {
    return attr::Address{ip(text), AddressScope::Lan};
}
attr::Extension neighbor_extension(std::string key, std::string value) {
    return attr::Extension{std::move(key), std::move(value)};
}

}  // namespace

TEST(NeighborEntries, LiveNeighborObservationsOnly) {
    const auto at = Timestamp::from_seconds;
    // Every observation is first seen at 100 and last seen at 150, so the 100 in the expected
    // entries shows that first_seen_at is reported.
    const auto obs = [&](std::string source, std::vector<Attribute> payload) {
        Observation o;
        o.source = std::move(source);
        o.payload = std::move(payload);
        o.first_seen_at = at(100);
        o.last_seen_at = at(150);
        return o;
    };
    World world;
    auto& observations = world.observations;
    // Has no expiry or retraction, so it stays live; MAC old comes out with no interface.
    observations[ObservationId(9)] =
        obs("neighbor", {attr::Mac{"old"}, neighbor_address("10.0.0.9")});
    // Two MACs and two iface extensions: both addresses come out with m2 and eth1, the later
    // values, whatever their position.
    observations[ObservationId(2)] =
        obs("neighbor",
            {neighbor_address("10.0.0.2"), attr::Mac{"m1"}, neighbor_extension("iface", "eth0"),
             attr::Mac{"m2"}, neighbor_extension("iface", "eth1"), neighbor_address("fe80::2")});
    observations[ObservationId(3)] = obs("neighbor", {neighbor_address("10.0.0.3")});  // no MAC
    observations[ObservationId(4)] = obs("mdns", {attr::Mac{"m4"}, neighbor_address("10.0.0.4")});
    observations[ObservationId(5)] =
        obs("neighbor", {attr::Mac{"m5"}, neighbor_address("10.0.0.5")});
    // This expires exactly at now (200), so it is left out, while 7, expiring at 201, is kept.
    observations[ObservationId(5)].expires_at = at(200);
    observations[ObservationId(6)] =
        obs("neighbor", {attr::Mac{"m6"}, neighbor_address("10.0.0.6")});
    // The retraction at 120 is before now, so this observation is left out.
    observations[ObservationId(6)].retracted_at = at(120);
    observations[ObservationId(7)] =
        obs("neighbor", {attr::Mac{"m7"}, neighbor_address("10.0.0.7")});
    observations[ObservationId(7)].expires_at = at(201);

    // A missing iface extension gives nullopt. Observations 3 (no MAC), 4 (mdns source), 5 and 6
    // produce no entries.
    EXPECT_EQ(neighbor_entries(world, at(200)),
              (std::vector<NeighborEntry>{{"m2", "eth1", at(100), ip("10.0.0.2")},
                                          {"m2", "eth1", at(100), ip("fe80::2")},
                                          {"m7", std::nullopt, at(100), ip("10.0.0.7")},
                                          {"old", std::nullopt, at(100), ip("10.0.0.9")}}));
}

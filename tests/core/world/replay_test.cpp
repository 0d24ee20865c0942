#include <gtest/gtest.h>

#include <stdexcept>

#include "tests/core/threaded_jobs.hpp"
#include "tests/core/world/same_world.hpp"
#include "tests/core/world/world_builders.hpp"
#include "tools/seed_world/synthetic_world.hpp"

namespace karvo::core {
namespace {

Observation seen_mac(u128 id, std::string mac_text, std::int64_t second, std::uint32_t nanos = 0) {
    Observation o;
    o.id = ObservationId{id};
    o.source = "neighbor";
    o.payload = {attr::Mac{std::move(mac_text)}};
    o.first_seen_at = o.last_seen_at = Timestamp{second, nanos};
    return o;
}

// Ids may be handed out afresh, so rows are found by their MAC.
const Observation& by_mac(const World& w, const std::string& mac_text) {
    for (const auto& [id, o] : w.observations) {
        if (o.payload == std::vector<Attribute>{attr::Mac{mac_text}}) return o;
    }
    throw std::runtime_error("no observation for " + mac_text);
}

TEST(Replay, DecisionsFirstAtEqualTimesAndRevisionCountsCommands) {
    // Given out of order: the retraction dated with observation 2's first sighting comes first,
    // so it finds nothing and that observation stays live; the other retraction comes later.
    const std::vector<Observation> observations = {seen_mac(1003, "aa:bb:cc:dd:ee:03", 100, 5),
                                                   seen_mac(1002, "aa:bb:cc:dd:ee:02", 100),
                                                   seen_mac(1001, "aa:bb:cc:dd:ee:01", 100, 5)};
    const std::vector<Decision> decisions = {{Timestamp{100, 6}, Retract{ObservationId{1001}}},
                                             {Timestamp{100, 0}, Retract{ObservationId{1002}}}};
    const World w = World::replay(observations, decisions, Timestamp{200, 0});
    EXPECT_EQ(w.revision, 6u);
    ASSERT_EQ(w.observations.size(), 3u);
    EXPECT_FALSE(by_mac(w, "aa:bb:cc:dd:ee:02").retracted_at);
    EXPECT_TRUE(by_mac(w, "aa:bb:cc:dd:ee:01").retracted_at);
    EXPECT_FALSE(by_mac(w, "aa:bb:cc:dd:ee:03").retracted_at);

    const World empty = World::replay({}, {}, Timestamp{200, 0});
    EXPECT_EQ(empty.revision, 1u);
    EXPECT_TRUE(empty.entities.empty());
}

TEST(Replay, FactsMadeAheadOnThreadsRebuildTheSameWorld) {
    tools::SyntheticSpec spec;
    spec.devices = 40;
    std::vector<Observation> observations;
    for (const auto& [id, o] : tools::build_synthetic_world(spec).world.observations)
        observations.push_back(o);
    // A repeat spelled otherwise: the same fingerprint, so the stored observation's own payload
    // is what its facts come from, not the repeat's.
    Observation first = seen_mac(9001, "aa:bb:cc:dd:ee:0f", 100);
    first.source = "mdns";
    first.payload = {attr::Hostname{"Studio-Box.local"}};
    Observation again = first;
    again.id = ObservationId{9002};
    again.payload = {attr::Hostname{"studio-box.local."}};
    again.first_seen_at = again.last_seen_at = Timestamp{101, 0};
    first.expires_at = again.expires_at = spec.now.plus_seconds(600);
    observations.push_back(first);
    observations.push_back(again);
    const std::vector<Decision> decisions = {{Timestamp{102, 0}, Retract{ObservationId{9001}}}};

    const World in_turn = World::replay(observations, decisions, spec.now);
    const World at_once =
        World::replay(observations, decisions, spec.now, karvo::core::testing::on_threads);
    karvo::core::testing::expect_same_world_content(at_once, in_turn);
    EXPECT_GT(in_turn.entities.size(), 40u);
}

}  // namespace
}  // namespace karvo::core

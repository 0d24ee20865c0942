#include <gtest/gtest.h>

#include <stdexcept>

#include "tests/core/world/world_builders.hpp"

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

}  // namespace
}  // namespace karvo::core

/*
 * Checks rank_resolve_matches, which scores the capabilities of a World against a parsed query and
 * returns the best hits with their score and reasons. The score draws on names, user-given device
 * and capability names, and a usage lookup. WorldBuilder fills a World directly, and the tests
 * compare hit order, scores and reasons.
 */
#include "core/resolve/resolve_matches.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace karvo::core;

namespace {

using R = MatchReason;

const Timestamp kMatchedAt = Timestamp::from_seconds(1'700'000'000);

ResolveQuery match_query(std::string_view text) {
    return parse_resolve_query(text, ResolveVocabulary{});
}

// Each call creates or overwrites the map slot for the id and returns a reference, so a test can
// set more fields on the same line. Capabilities always get kind Application.
struct WorldBuilder {
    World world;

    Entity& entity(unsigned id, std::string name) {
        Entity& e = world.entities[EntityId(id)];
        e.id = EntityId(id);
        e.display_name = std::move(name);
        return e;
    }
    Capability& capability(unsigned id, unsigned entity, std::string name) {
        Capability& c = world.capabilities[CapabilityId(id)];
        c.id = CapabilityId(id);
        c.entity_id = EntityId(entity);
        c.name = std::move(name);
        c.kind = CapabilityKind::Application;
        return c;
    }
};

// A lambda: a usage lookup refers to a callable object.
const auto no_usage = [](CapabilityId) -> std::optional<ResolveUsage> { return std::nullopt; };

// Narrows ids to unsigned for comparison; the tests use only small ids.
std::vector<unsigned> hit_ids(const std::vector<ResolveHit>& hits) {
    std::vector<unsigned> ids;
    for (const auto& h : hits) ids.push_back(static_cast<unsigned>(h.capability.value));
    return ids;
}

}  // namespace

// Capabilities of a forgotten entity, an absorbed entity or an entity that does not exist are
// dropped. Absent and stale ones remain and rank by score, stale at 270 above absent at 50. A
// blank query returns no hits.
TEST(ResolveMatches, SkipsCapabilitiesOfGoneEntities) {
    WorldBuilder b;
    b.entity(1, "Router");
    b.entity(2, "Old").forgotten = true;
    b.entity(3, "Merged").absorbed_by = EntityId(1);
    b.capability(10, 1, "Web UI").presence = Presence::Absent;
    b.capability(11, 2, "Web UI");
    b.capability(12, 3, "Web UI");
    b.capability(13, 99, "Web UI");  // no such entity
    b.capability(14, 1, "Web UI").presence = Presence::Stale;

    const auto hits =
        rank_resolve_matches(b.world, no_usage, match_query("web"), kMatchedAt, {}, {});
    EXPECT_EQ(hit_ids(hits), (std::vector<unsigned>{14, 10}));
    ASSERT_EQ(hits.size(), 2u);
    EXPECT_EQ(hits[0].entity, EntityId(1));
    EXPECT_EQ(hits[0].score, 270);
    EXPECT_EQ(hits[1].score, 50);  // absent still a hit

    EXPECT_TRUE(
        rank_resolve_matches(b.world, no_usage, match_query("  "), kMatchedAt, {}, {}).empty());
}

// Capability 5 matches both through the user name nas on its entity and through its own name.
// Capability 6 matches only through its user name NAS spooler. Its usage record, 37 uses ten
// seconds before the match time, adds the Recency and Frequency reasons.
TEST(ResolveMatches, UserNamesAndUsageReachTheScore) {
    WorldBuilder b;
    b.entity(1, "Synology DS220");
    b.entity(2, "Printer");
    b.capability(5, 1, "NAS");
    b.capability(6, 2, "Queue");
    const DeviceNames devices = {{EntityId(1), "nas"}};
    const CapabilityNames capabilities = {{CapabilityId(6), "NAS spooler"}};
    auto usage = [](CapabilityId id) -> std::optional<ResolveUsage> {
        if (id == CapabilityId(6)) return ResolveUsage{37, kMatchedAt.plus_seconds(-10)};
        return std::nullopt;
    };

    const auto hits =
        rank_resolve_matches(b.world, usage, match_query("NAS"), kMatchedAt, devices, capabilities);
    ASSERT_EQ(hits.size(), 2u);
    EXPECT_EQ(hits[0].capability, CapabilityId(5));
    EXPECT_EQ(hits[0].score, 1900);
    EXPECT_EQ(hits[0].reasons,
              (std::vector<MatchReason>{R::ExactAlias, R::ExactName, R::Presence}));
    EXPECT_EQ(hits[1].capability, CapabilityId(6));
    EXPECT_EQ(hits[1].score, 500 + 100 + 80 + 40);
    EXPECT_EQ(hits[1].reasons,
              (std::vector<MatchReason>{R::Prefix, R::Presence, R::Recency, R::Frequency}));
}

// Twenty-five equal exact matches are inserted from id 100 downward, yet the twenty kept are the
// smallest ids in ascending order. Ties therefore break by id, and the stale capability and the
// apps prefix match fall below the cut.
TEST(ResolveMatches, KeepsTheTwentyBest) {
    WorldBuilder b;
    b.entity(1, "Host");
    for (unsigned id = 100; id > 75; --id) b.capability(id, 1, "app");
    b.capability(200, 1, "app").presence = Presence::Stale;
    b.capability(300, 1, "apps");

    auto hits = rank_resolve_matches(b.world, no_usage, match_query("app"), kMatchedAt, {}, {});
    std::vector<unsigned> expected;  // the 20 smallest ids of the equal scores
    for (unsigned id = 76; id < 96; ++id) expected.push_back(id);
    EXPECT_EQ(hit_ids(hits), expected);

    hits = rank_resolve_matches(b.world, no_usage, match_query("apps"), kMatchedAt, {}, {});
    EXPECT_EQ(hit_ids(hits), (std::vector<unsigned>{300}));
}

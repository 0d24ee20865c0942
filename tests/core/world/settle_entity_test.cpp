/*
 * Tests World::settle_entity and settle_entities on one hand-built world, where entity E owns
 * capabilities, endpoints, a locator edge, keys, separations and ambiguity records, and shares one
 * observation with entity A. Each test settles E, or an unknown id, and checks which rows, support
 * edges, key owners and records remain, and which changes are reported. The boolean flag decides
 * whether observations that no longer back anything are deleted along with their active_index
 * entries. index_oracle rebuilds the index from scratch as the reference. The last test checks
 * that a batch call leaves the same world and change list as settling the entities one at a time.
 */
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <utility>
#include <vector>

#include "core/observe/fingerprint.hpp"
#include "core/world/settle_entities.hpp"
#include "tests/core/world/same_world.hpp"
#include "tests/core/world/world_builders.hpp"

using namespace karvo::core;
using namespace karvo::core::test;

namespace {

using Changes = std::vector<WorldChange>;
using Index = std::map<std::pair<std::string, std::string>, ObservationId>;
// These match the ids that settling_world passes to add_entity: 1 is E, 2 is A, 3 is B, and 4 is
// the entity absorbed into E.
const EntityId kSettleE{1}, kSettleA{2}, kSettleB{3}, Absorbed{4};
// Hand-picked observation ids. Only O_SHARED backs rows that survive the settling of E.
const ObservationId O_CAPS{100}, O_OTHER{101}, O_LOCATOR{102}, O_SHARED{103};

// The hostname embeds the id text, so each observation's payload and fingerprint differ. That
// gives the four observations four distinct active_index keys.
Observation hostname_observation(ObservationId id) {
    Observation o;
    o.id = id;
    o.source = "mdns";
    o.payload = {attr::Hostname{"host-" + id_text(id), HostnameSource::Mdns}};
    return o;
}

// E owns two capabilities with endpoints, each backed by its own observation, and a locator
// edge; a fourth observation backs E and a capability of A. E is bound to two keys, named in
// separations and ambiguity records, and an older entity was absorbed into it.
World settling_world() {
    World w;
    // Set well above every hand-picked id (1..104), so an id taken while settling cannot coincide
    // with one of them.
    w.next_id = 1000;
    add_entity(w, 1, 10, {mac("aa"), host("nas")});
    add_entity(w, 2, 20, {mac("bb")});
    add_entity(w, 3, 30);
    // Entity 4 stays in the map as an absorbed row. The first test expects it to survive and still
    // name E.
    add_entity(w, 4, 5).absorbed_by = kSettleE;
    add_capability(w, 10, 1, {"dnssd:nas:_http._tcp"}, CapabilityKind::Application,
                   {endpoint(11, "http"), endpoint(12, "https")});
    add_capability(w, 20, 1, {"dnssd:nas:_ssh._tcp"}, CapabilityKind::RemoteShell,
                   {endpoint(21, "ssh")});
    // Capability 30 belongs to A, so it is the only capability left after E is settled.
    add_capability(w, 30, 2, {"upnp-device:x"});
    for (auto id : {O_CAPS, O_OTHER, O_LOCATOR, O_SHARED}) {
        w.observations[id] = hostname_observation(id);
        // The index key is the (source, payload fingerprint) pair, the same shape that Index and
        // index_oracle use.
        w.active_index[{"mdns", observation_fingerprint(w.observations.at(id).payload)}] = id;
    }
    // O_CAPS, O_OTHER and O_LOCATOR back only rows of E. O_SHARED backs E, A and A's capability
    // 30, so it alone still has support once E's edges are gone.
    w.support = {
        {kSettleE, O_CAPS},
        {CapabilityId{10}, O_CAPS},
        {EndpointId{11}, O_CAPS},
        {EndpointId{12}, O_CAPS},
        {CapabilityId{20}, O_OTHER},
        {EndpointId{21}, O_OTHER},
        {LocatorSubject{kSettleE, ip("10.0.0.5")}, O_LOCATOR},
        {kSettleE, O_SHARED},
        {CapabilityId{30}, O_SHARED},
        {kSettleA, O_SHARED},
    };
    // Two of the three pairs involve E. Only {A, B} should survive.
    w.separations = {{kSettleE, kSettleA}, {kSettleE, kSettleB}, {kSettleA, kSettleB}};
    // Without E, the hostname record keeps only A, and the test expects the whole record to go.
    // The mac "cc" record keeps A and B and stays.
    w.ambiguities = {
        {KeyClass::Hostname, "nas", {kSettleE, kSettleA}, AmbiguityReason::HostnameCollision},
        {KeyClass::Mac,
         "cc",
         {kSettleE, kSettleA, kSettleB},
         AmbiguityReason::ConflictingStrongKeys},
    };
    return w;
}

// Capability and endpoint subjects carry no entity id here, so only a bare entity subject or a
// locator of `e` counts as a mention.
bool mentions(const SupportEdge& edge, EntityId e) {
    if (const auto* id = std::get_if<EntityId>(&edge.subject)) return *id == e;
    if (const auto* l = std::get_if<LocatorSubject>(&edge.subject)) return l->entity == e;
    return false;
}

TEST(SettleEntity, RemovesEveryTraceOfTheEntity) {
    World w = settling_world();
    Changes changes;
    w.settle_entity(kSettleE, false, changes);

    // Two ambiguity records change but only one ambiguity_changed is expected, and it comes before
    // entity_forgotten.
    EXPECT_EQ(changes,
              (Changes{WorldChange::ambiguity_changed(), WorldChange::entity_forgotten(kSettleE)}));
    EXPECT_FALSE(w.entities.contains(kSettleE));
    EXPECT_FALSE(w.entity_order.contains(kSettleE));
    EXPECT_FALSE(w.entity_keys.contains(kSettleE));
    EXPECT_FALSE(w.key_owners.contains(mac("aa")));
    EXPECT_FALSE(w.key_owners.contains(host("nas")));
    // Keys held by other entities keep their owner.
    EXPECT_EQ(w.key_owners.at(mac("bb")), kSettleA);

    EXPECT_EQ(w.capabilities.size(), 1u);
    EXPECT_TRUE(w.capabilities.contains(CapabilityId{30}));
    // E's own edge to O_SHARED goes, while A's and capability 30's edges to it stay.
    EXPECT_EQ(w.support,
              (std::set<SupportEdge>{{kSettleA, O_SHARED}, {CapabilityId{30}, O_SHARED}}));
    for (const auto& edge : w.support) EXPECT_FALSE(mentions(edge, kSettleE));

    EXPECT_EQ(w.separations, (std::set<std::pair<EntityId, EntityId>>{{kSettleA, kSettleB}}));
    ASSERT_EQ(w.ambiguities.size(), 1u);
    EXPECT_EQ(w.ambiguities[0].entities, (std::vector{kSettleA, kSettleB}));
    EXPECT_EQ(w.ambiguities[0].value, "cc");

    // Without the flag every observation stays, indexed as before.
    EXPECT_EQ(w.observations.size(), 4u);
    EXPECT_EQ(w.active_index.size(), 4u);
    // An entity absorbed earlier keeps its row and names the settled one.
    EXPECT_EQ(w.entities.at(Absorbed).absorbed_by, kSettleE);
}

// What a walk over the whole index leaves: no entry naming a missing observation.
Index index_oracle(const World& w) {
    // Keeps only entries whose observation still exists, so it is a complete but slow rebuild to
    // compare the index against.
    Index kept;
    for (const auto& [key, id] : w.active_index)
        if (w.observations.contains(id)) kept.emplace(key, id);
    return kept;
}

TEST(SettleEntity, DropsOrphanedObservationsOnlyOnRequest) {
    World w = settling_world();
    Changes changes;
    // With the flag set, O_CAPS, O_OTHER and O_LOCATOR lose all support and are deleted. O_SHARED
    // survives.
    w.settle_entity(kSettleE, true, changes);
    // The shared observation still backs A's rows.
    EXPECT_EQ(std::vector<ObservationId>{O_SHARED}, [&] {
        std::vector<ObservationId> ids;
        for (const auto& [id, o] : w.observations) ids.push_back(id);
        return ids;
    }());
    EXPECT_EQ(w.active_index,
              (Index{{{"mdns", observation_fingerprint(w.observations.at(O_SHARED).payload)},
                      O_SHARED}}));
    // The incremental cleanup must leave exactly what a full walk over the index would keep.
    EXPECT_EQ(w.active_index, index_oracle(w));

    // Appends to the same change list, which this part does not check. Only the index size matters
    // here.
    World kept = settling_world();
    kept.settle_entity(kSettleE, false, changes);
    EXPECT_EQ(kept.active_index.size(), 4u);
}

// An orphaned observation whose payload a later one repeats: the index names the later one,
// which backs another entity, and keeps naming it.
TEST(SettleEntity, KeepsTheIndexEntryOfALaterCopy) {
    World w = settling_world();
    // Id 104 copies O_OTHER's payload, so it has the same fingerprint. The index entry at that key
    // is overwritten to name the twin.
    const ObservationId twin{104};
    Observation copy = w.observations.at(O_OTHER);
    copy.id = twin;
    w.observations[twin] = copy;
    w.active_index[{"mdns", observation_fingerprint(copy.payload)}] = twin;
    // A's edge keeps the twin alive. Deleting the orphaned O_OTHER must not erase an index entry
    // that now names the twin.
    w.support.insert({kSettleA, twin});
    Changes changes;
    w.settle_entity(kSettleE, true, changes);
    EXPECT_FALSE(w.observations.contains(O_OTHER));
    EXPECT_EQ(w.active_index.at({"mdns", observation_fingerprint(copy.payload)}), twin);
    EXPECT_EQ(w.active_index, index_oracle(w));
}

TEST(SettleEntity, UnknownIdOnlyReportsItself) {
    World w = settling_world();
    // A full copy taken before the call, so the world can be compared afterwards.
    const World before = w;
    Changes changes;
    // Id 77 is not in the world. Even with the flag set, the call must change nothing and only
    // report the id as forgotten.
    w.settle_entity(EntityId{77}, true, changes);
    EXPECT_EQ(changes, Changes{WorldChange::entity_forgotten(EntityId{77})});
    karvo::core::testing::expect_same_world_content(w, before);
}

// Settling several entities in one call leaves what settling them one after the other leaves.
TEST(SettleEntity, SeveralAtOnceAsOneByOne) {
    // Both flag values are run, since the flag changes which observations and index entries
    // remain.
    for (const bool drop : {true, false}) {
        World one_by_one = settling_world();
        // Copied before any settling, so both worlds start identical.
        World together = one_by_one;
        Changes each, all;
        for (EntityId id : {kSettleE, kSettleA}) one_by_one.settle_entity(id, drop, each);
        const std::vector<EntityId> ids{kSettleE, kSettleA};
        settle_entities(together, ids, drop, all);

        // The change lists must match element by element, in order, not just in content.
        EXPECT_EQ(all, each) << drop;
        EXPECT_EQ(together.active_index, one_by_one.active_index) << drop;
        EXPECT_EQ(together.observations, one_by_one.observations) << drop;
        EXPECT_EQ(together.support, one_by_one.support) << drop;
        EXPECT_EQ(together.entities, one_by_one.entities) << drop;
        EXPECT_EQ(together.capabilities, one_by_one.capabilities) << drop;
        EXPECT_EQ(together.key_owners, one_by_one.key_owners) << drop;
        EXPECT_EQ(together.separations, one_by_one.separations) << drop;
        EXPECT_EQ(together.ambiguities, one_by_one.ambiguities) << drop;
    }
}

}  // namespace

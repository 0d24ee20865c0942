/*
 * Exercises World::merge_entities, which folds one entity into another and appends notices to a
 * change list that the caller supplies. Each test builds a small world with the shared builders,
 * runs one merge, then checks the entity rows, the key indexes (key_owners, entity_keys),
 * capabilities, support edges and the exact notice sequence. The rules it pins down are these. A
 * merge does nothing for the same id twice, for entities of different kinds, or for a missing id.
 * The entity with the lower entity_order value survives. The survivor takes every key while the
 * absorbed row keeps its history. Capabilities of the two entities either move to the survivor or
 * fold into one matching capability.
 */
#include <gtest/gtest.h>

#include <vector>

#include "core/world/world.hpp"
#include "tests/core/world/world_builders.hpp"

using namespace karvo::core;
using namespace karvo::core::test;

namespace {

// These match the numbers passed to add_entity below, so kMergeA is the entity built with 1,
// kMergeB with 2, kMergeC with 3.
const EntityId kMergeA{1}, kMergeB{2}, kMergeC{3};
const ObservationId kMergeObs1{50}, kMergeObs2{51};

using Changes = std::vector<WorldChange>;

// The expected tail of every successful merge is the absorbed entity's merge notice, then the
// survivor's upsert. Capability notices, when there are any, come before these two.
Changes merged_notices(EntityId absorbed, EntityId survivor) {
    return {WorldChange::entity_merged(absorbed, survivor), WorldChange::entity_upserted(survivor)};
}

}  // namespace

TEST(MergeEntities, NothingHappensForOneIdDifferentKindsOrAMissingEntity) {
    World w;
    add_entity(w, 1, 0, {mac("m1")});
    add_entity(w, 2, 0, {mac("m2")});
    add_entity(w, 3, 0, {site("s")}, EntityKind::Site);
    add_capability(w, 10, 2, {"dnssd:x"});
    // The copy is taken before any attempt, and the loop reuses one world. A partial change left
    // by one refused case would therefore also fail every later case.
    const World before = w;
    // The cases are the same id twice, entity 3 (a Site) paired with A in either order, and id 9,
    // which names no entity, on either side.
    for (auto [first, second] : {std::pair{kMergeA, kMergeA},
                                 {kMergeA, kMergeC},
                                 {kMergeC, kMergeA},
                                 {kMergeA, EntityId{9}},
                                 {EntityId{9}, kMergeB}}) {
        Changes changes;
        w.merge_entities(first, second, changes);
        EXPECT_TRUE(changes.empty());
        EXPECT_EQ(w.entities, before.entities);
        EXPECT_EQ(w.capabilities, before.capabilities);
        EXPECT_EQ(w.key_owners, before.key_owners);
        EXPECT_EQ(w.entity_keys, before.entity_keys);
    }
}

TEST(MergeEntities, TheOlderSecondSurvivesAndTheFirstOnATie) {
    struct Case {
        std::optional<std::int64_t> first, second;
        EntityId survivor;
    };
    // The lower entity_order value survives. With {10, 5} B survives, with {0, -3} B survives
    // because -3 < 0, and equal values keep the first argument A.
    const std::vector<Case> cases = {
        {10, 5, kMergeB},
        {5, 10, kMergeA},
        {7, 7, kMergeA},
        {std::nullopt, 5, kMergeA},  // no entry counts as second 0
        {5, std::nullopt, kMergeB},
        {std::nullopt, std::nullopt, kMergeA},
        {0, -3, kMergeB},
    };
    for (const auto& c : cases) {
        World w;
        add_entity(w, 1);
        add_entity(w, 2);
        // Clearing the orders add_entity recorded leaves only the case's own entries, so a nullopt
        // side truly has no entry.
        w.entity_order.clear();
        if (c.first) w.entity_order[kMergeA] = *c.first;
        if (c.second) w.entity_order[kMergeB] = *c.second;
        Changes changes;
        w.merge_entities(kMergeA, kMergeB, changes);
        const EntityId absorbed = c.survivor == kMergeA ? kMergeB : kMergeA;
        EXPECT_EQ(changes, merged_notices(absorbed, c.survivor));
        // The absorbed row stays in entities with absorbed_by set to the survivor; it is not
        // erased.
        EXPECT_EQ(w.entities.at(absorbed).absorbed_by, c.survivor);
        EXPECT_FALSE(w.entities.at(c.survivor).absorbed_by);
    }
}

TEST(MergeEntities, TheSurvivorTakesEveryKeyAndTheAbsorbedKeepsOnlyItsRow) {
    World w;
    // The third builder argument shows up below as B's created_at and entity_order of 200, so A at
    // 100 is the older entity.
    add_entity(w, 1, 100, {mac("m1"), host("b")});
    Entity& b = add_entity(w, 2, 200, {udn("u1"), host("a"), mac("m2")});
    b.locators.push_back({ip("10.0.0.2"), AddressScope::Lan, Timestamp::from_seconds(999)});
    b.aliases = {"nas"};
    b.display_name = "NAS";
    w.support.insert({EntityId{kMergeB}, kMergeObs1});

    Changes changes;
    w.merge_entities(kMergeB, kMergeA, changes);  // A is older and survives though named second
    EXPECT_EQ(changes, merged_notices(kMergeB, kMergeA));

    // These are all five keys of both sides, with none shared. The expected list puts B's m2 and
    // u1 between A's m1 and host b, so the result is not A's keys followed by B's.
    const std::vector<IdentityKey> all = {mac("m1"), mac("m2"), udn("u1"), host("a"), host("b")};
    EXPECT_EQ(w.entities.at(kMergeA).identity_keys, all);
    EXPECT_EQ(w.entity_keys.at(kMergeA), std::set<IdentityKey>(all.begin(), all.end()));
    for (const auto& k : all) EXPECT_EQ(w.key_owners.at(k), kMergeA) << k.value;
    // The size check shows that no key is still owned by B: each key was rebound, not duplicated.
    EXPECT_EQ(w.key_owners.size(), all.size());

    const Entity& gone = w.entities.at(kMergeB);
    EXPECT_EQ(gone.absorbed_by, kMergeA);
    EXPECT_EQ(gone.presence, Presence::Absent);
    EXPECT_TRUE(gone.identity_keys.empty());
    EXPECT_TRUE(gone.locators.empty());
    EXPECT_FALSE(w.entity_keys.contains(kMergeB));
    // B keeps its creation time, aliases, display name, order entry and its own support edge. It
    // loses its keys, its locators and its entity_keys row, and its presence becomes Absent.
    EXPECT_EQ(gone.created_at, Timestamp::from_seconds(200));
    EXPECT_EQ(gone.aliases, std::vector<std::string>{"nas"});
    EXPECT_EQ(gone.display_name, "NAS");
    EXPECT_EQ(w.entity_order.at(kMergeB), 200);
    EXPECT_TRUE(w.support.contains({EntityId{kMergeB}, kMergeObs1}));
}

TEST(MergeEntities, CapabilitiesMoveOrFoldIntoTheSurvivorsSameService) {
    World w;
    add_entity(w, 1, 1);
    add_entity(w, 2, 2);
    // The tens digit names the owner: 10 and 11 are A's, 20 and 21 are B's, and 30 is owned by id
    // 3, which has no entity row here.
    add_capability(w, 10, 1, {"dnssd:web", "upnp:web"});
    add_capability(w, 11, 1, {"upnp:web"});
    add_capability(w, 20, 2, {"upnp:web"});   // shares with 10 and 11: folds into 10
    add_capability(w, 21, 2, {"dnssd:ssh"});  // nothing shared: moves
    add_capability(w, 30, 3, {"upnp:web"});   // another entity's: untouched
    // An edge on the capability that will fold, to check that it is carried over to the capability
    // kept.
    w.support.insert({CapabilityId{20}, kMergeObs1});

    Changes changes;
    w.merge_entities(kMergeA, kMergeB, changes);
    EXPECT_FALSE(w.capabilities.contains(CapabilityId{20}));
    EXPECT_EQ(w.capabilities.at(CapabilityId{21}).entity_id, kMergeA);
    EXPECT_EQ(w.capabilities.at(CapabilityId{30}).entity_id, EntityId{3});
    EXPECT_TRUE(w.support.contains({CapabilityId{10}, kMergeObs1}));
    // Capability notices come first (10, then 21), followed by the usual merge notices; capability
    // 20 is not reported.
    EXPECT_EQ(changes, (Changes{WorldChange::capability_upserted(CapabilityId{10}),
                                WorldChange::capability_upserted(CapabilityId{21}),
                                WorldChange::entity_merged(kMergeB, kMergeA),
                                WorldChange::entity_upserted(kMergeA)}));
}

TEST(MergeEntities, AKeptCapabilityOfTheAbsorbedEntityMovesToTheSurvivor) {
    World w;
    add_entity(w, 1, 1);
    add_entity(w, 2, 2);
    // B's capability 5 shares upnp:web with A's 10. In each fold in this file the lower id is the
    // one kept, and here that is the absorbed entity's capability.
    add_capability(w, 5, 2, {"upnp:web"}, CapabilityKind::Application,
                   {endpoint(6, "http", "10.0.0.2", 80)});
    add_capability(w, 10, 1, {"upnp:web", "dnssd:web"});
    w.support.insert({CapabilityId{10}, kMergeObs2});

    Changes changes;
    w.merge_entities(kMergeA, kMergeB, changes);
    ASSERT_EQ(w.capabilities.size(), 1u);
    const Capability& kept = w.capabilities.at(CapabilityId{5});
    EXPECT_EQ(kept.entity_id, kMergeA);  // else the service would vanish with the absorbed entity
    // The kept capability's own identity comes first, then the folded one's new identity is
    // appended.
    EXPECT_EQ(kept.identities, (std::vector<std::string>{"upnp:web", "dnssd:web"}));
    // The folded capability's support edge now names 5.
    EXPECT_TRUE(w.support.contains({CapabilityId{5}, kMergeObs2}));
    EXPECT_EQ(changes, (Changes{WorldChange::capability_upserted(CapabilityId{5}),
                                WorldChange::entity_merged(kMergeB, kMergeA),
                                WorldChange::entity_upserted(kMergeA)}));
}

TEST(MergeEntities, FoldsOnlyPairsThatMatchEachOtherAlone) {
    const auto web = [](u128 ep) {
        return std::vector<Endpoint>{endpoint(ep, "http", "10.0.0.1", 80, "/")};
    };
    {
        World w;
        add_entity(w, 1, 1);
        add_entity(w, 2, 2);
        // The identities differ (dnssd and upnp), so this fold comes from the matching endpoints
        // alone.
        add_capability(w, 10, 1, {"dnssd:web"}, CapabilityKind::Application, web(100));
        add_capability(w, 20, 2, {"upnp:web"}, CapabilityKind::Application, web(200));
        Changes changes;
        w.merge_entities(kMergeA, kMergeB, changes);
        ASSERT_EQ(w.capabilities.size(), 1u);
        const Capability& kept = w.capabilities.at(CapabilityId{10});
        EXPECT_EQ(kept.identities, (std::vector<std::string>{"dnssd:web", "upnp:web"}));
        EXPECT_EQ(kept.entity_id, kMergeA);
        // Here both the removed 20 and the kept 10 are reported, with 20 first.
        EXPECT_EQ(changes, (Changes{WorldChange::capability_upserted(CapabilityId{20}),
                                    WorldChange::capability_upserted(CapabilityId{10}),
                                    WorldChange::entity_merged(kMergeB, kMergeA),
                                    WorldChange::entity_upserted(kMergeA)}));
    }
    {
        // Three that all match one another: each matches two, none folds.
        World w;
        add_entity(w, 1, 1);
        add_entity(w, 2, 2);
        add_capability(w, 10, 1, {"dnssd:web"}, CapabilityKind::Application, web(100));
        add_capability(w, 11, 1, {"other:web"}, CapabilityKind::Application, web(110));
        add_capability(w, 20, 2, {"upnp:web"}, CapabilityKind::Application, web(200));
        Changes changes;
        w.merge_entities(kMergeA, kMergeB, changes);
        // Nothing folded, so all three rows remain.
        EXPECT_EQ(w.capabilities.size(), 3u);
    }
}

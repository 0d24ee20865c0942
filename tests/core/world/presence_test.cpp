/*
 * Tests the presence machinery of World. support_lost_at reduces a subject's support edges to
 * NoSupport, Supported or the time support ended. update_presence moves entities to Stale and then
 * Absent, rebuilds locators and address keys from locator edges, and reports notices. Also covered
 * are prune_active_index and entities_due_for_settling. The helpers build observations with an
 * optional expiry and retraction, build entities with a creation time, and run one presence pass
 * that returns its notices. Times are in seconds around kT, with kDay as one day.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <limits>
#include <optional>
#include <vector>

#include "core/world/world.hpp"
#include "tests/core/world/world_builders.hpp"

using namespace karvo::core;

namespace {

using karvo::core::test::at;
using karvo::core::test::ip;
using karvo::core::test::kDay;
using karvo::core::test::kT;

const EntityId kPresentA{1}, kPresentB{2};
const CapabilityId C1{10};

// The source is fixed to mdns. Expiry and retraction stay unset unless given, and with neither set
// the observation counts as live.
Observation expiring_observation(u128 id, std::optional<std::int64_t> expires,
                                 std::optional<std::int64_t> retracted = std::nullopt,
                                 std::vector<Attribute> payload = {}) {
    Observation o;
    o.id = ObservationId{id};
    o.source = "mdns";
    o.payload = std::move(payload);
    if (expires) o.expires_at = at(*expires);
    if (retracted) o.retracted_at = at(*retracted);
    return o;
}

// Only id and creation time are set, so presence and every other field keep the Entity defaults.
Entity entity_created(EntityId id, std::int64_t created = kT - kDay) {
    Entity e;
    e.id = id;
    e.created_at = at(created);
    return e;
}

// Runs one update_presence at now. Tests call it repeatedly on the same world to step time
// forward.
std::vector<WorldChange> pass(World& w, std::int64_t now) {
    std::vector<WorldChange> changes;
    w.update_presence(at(now), changes);
    return changes;
}

}  // namespace

TEST(Presence, SupportStateOfASubject) {
    struct Case {
        const char* name;
        std::vector<Observation> behind;  // observations whose edges support the entity
        bool missing_edge;                // plus an edge naming a missing observation
        SupportState want;
    };
    // An observation expiring exactly at now counts as ended. A retraction ends support at its own
    // time even when the expiry is later. With several ended observations the latest end wins
    // (kT-50 over kT-80). One live observation makes the subject Supported. Edges to an unknown
    // observation are ignored.
    const std::vector<Case> cases = {
        {"no edges", {}, false, NoSupport{}},
        {"only a missing observation", {}, true, NoSupport{}},
        {"live without expiry", {expiring_observation(5, std::nullopt)}, false, Supported{}},
        {"expired at now is over", {expiring_observation(5, kT)}, false, LostAt{at(kT)}},
        {"retraction beats a later expiry",
         {expiring_observation(5, kT + 500, kT - 7)},
         true,
         LostAt{at(kT - 7)}},
        {"latest end of two",
         {expiring_observation(5, kT - 50), expiring_observation(6, kT - 80)},
         false,
         LostAt{at(kT - 50)}},
        {"one live is enough",
         {expiring_observation(5, kT - 50), expiring_observation(6, kT + 1)},
         false,
         Supported{}},
    };
    for (const auto& c : cases) {
        World w;
        for (const auto& o : c.behind) {
            w.observations[o.id] = o;
            w.support.insert({kPresentA, o.id});
        }
        if (c.missing_edge) w.support.insert({kPresentA, ObservationId{99}});
        EXPECT_EQ(w.support_lost_at(kPresentA, at(kT)), c.want) << c.name;
    }
}

TEST(Presence, StaleAtExpiryAbsentADayLaterThenQuiet) {
    World w;
    w.entities[kPresentA] = entity_created(kPresentA);
    w.observations[ObservationId{5}] = expiring_observation(5, kT);
    w.support.insert({kPresentA, ObservationId{5}});

    // At kT-1 the observation is live, so there is no notice. The expiry at kT makes A Stale.
    // Absent follows only a full day later, at kT+kDay and not one second earlier, and passes
    // after that stay quiet.
    EXPECT_TRUE(pass(w, kT - 1).empty());
    EXPECT_EQ(pass(w, kT), std::vector{WorldChange::entity_presence(kPresentA)});
    EXPECT_EQ(w.entities[kPresentA].presence, Presence::Stale);
    EXPECT_TRUE(pass(w, kT + kDay - 1).empty());
    EXPECT_EQ(pass(w, kT + kDay), std::vector{WorldChange::entity_presence(kPresentA)});
    EXPECT_EQ(w.entities[kPresentA].presence, Presence::Absent);
    EXPECT_TRUE(pass(w, kT + kDay + 100).empty());
}

TEST(Presence, PruneKeepsOnlyLiveAndUnknownEntries) {
    World w;
    w.observations[ObservationId{1}] = expiring_observation(1, kT + 1);
    w.observations[ObservationId{2}] = expiring_observation(2, kT);
    w.observations[ObservationId{3}] = expiring_observation(3, std::nullopt, kT - 5);
    w.active_index[{"s", "live"}] = ObservationId{1};
    w.active_index[{"s", "expired"}] = ObservationId{2};
    w.active_index[{"s", "retracted"}] = ObservationId{3};
    w.active_index[{"s", "missing"}] = ObservationId{4};
    // Entry missing names observation 4, which is not stored, and it is kept. The entry expiring
    // at kT and the retracted entry are removed.
    w.prune_active_index(at(kT));
    std::vector<std::string> left;
    for (const auto& [key, id] : w.active_index) left.push_back(key.second);
    EXPECT_EQ(left, (std::vector<std::string>{"live", "missing"}));
}

TEST(Presence, LocatorsAndAddressKeysFollowLiveObservations) {
    World w;
    // Created just now: entities backed only by locator edges are not yet due for settling.
    w.entities[kPresentA] = entity_created(kPresentA, kT);
    w.entities[kPresentB] = entity_created(kPresentB, kT);
    const IpAddr lan = ip("192.168.1.20"), v6 = ip("fe80::1"), bare = ip("10.0.0.3");
    // Two observations name the LAN address; the first in edge order decides expiry and scope.
    w.observations[ObservationId{5}] =
        expiring_observation(5, kT + 100, std::nullopt, {attr::Address{lan, AddressScope::Lan}});
    w.observations[ObservationId{6}] = expiring_observation(
        6, std::nullopt, std::nullopt,
        {attr::Address{lan, AddressScope::Vpn}, attr::Address{v6, AddressScope::LinkLocal}});
    w.observations[ObservationId{7}] = expiring_observation(7, kT + 10);  // no Address attribute
    // The edge to 6 is inserted before the edge to 5, yet 5's Lan scope and kT+100 expiry are
    // expected. Edge order here is therefore not insertion order.
    w.support.insert({LocatorSubject{kPresentA, lan}, ObservationId{6}});
    w.support.insert({LocatorSubject{kPresentA, lan}, ObservationId{5}});
    w.support.insert({LocatorSubject{kPresentA, v6}, ObservationId{6}});
    // Observation 7 has no Address attribute, so this locator gets AddressScope::Unknown and takes
    // 7's expiry of kT+10.
    w.support.insert({LocatorSubject{kPresentA, bare}, ObservationId{7}});
    // B is seen at A's bare address by an earlier observation: it binds that key first.
    w.observations[ObservationId{4}] = expiring_observation(4, std::nullopt);
    w.support.insert({LocatorSubject{kPresentB, bare}, ObservationId{4}});
    // A stale address key of A goes.
    w.bind_identity_key(kPresentA, {KeyClass::Address, "10.9.9.9"});

    pass(w, kT);
    EXPECT_EQ(w.entities[kPresentA].locators,
              (std::vector<Locator>{{lan, AddressScope::Lan, at(kT + 100)},
                                    {v6, AddressScope::LinkLocal, kLocatorNoExpiry},
                                    {bare, AddressScope::Unknown, at(kT + 10)}}));
    // kLocatorNoExpiry is the expiry a locator gets from an observation without one, as the v6
    // locator from observation 6 shows; its text is pinned here.
    EXPECT_EQ(time_text(kLocatorNoExpiry), "9999-01-01T00:00:00Z");
    EXPECT_EQ(w.entities[kPresentA].identity_keys,
              (std::vector<IdentityKey>{{KeyClass::Address, "192.168.1.20"},
                                        {KeyClass::Address, "fe80::1"}}));
    EXPECT_EQ(w.key_owners.at({KeyClass::Address, "10.0.0.3"}), kPresentB);
    EXPECT_FALSE(w.key_owners.contains({KeyClass::Address, "10.9.9.9"}));

    // Once observation 7 has expired, its address and key are gone on the next pass.
    pass(w, kT + 10);
    // As in support_lost_at, an expiry exactly at now ends observation 7, so the bare locator goes
    // and only lan and v6 remain.
    EXPECT_EQ(w.entities[kPresentA].locators.size(), 2u);
    // B's key stays B's: only A's hold on it was released.
    EXPECT_EQ(w.key_owners.at({KeyClass::Address, "10.0.0.3"}), kPresentB);
}

// Three entities seen at one address: the key is held by one at a time. A stored world where
// two of them hold it is repaired by the first pass after loading; later passes hand the key on
// as the holder's observation ends.
TEST(Presence, OneAddressKeyAmongEntitiesSharingTheAddress) {
    const EntityId kPresentC{3};
    const IpAddr shared = ip("10.0.0.7");
    const IdentityKey key{KeyClass::Address, "10.0.0.7"};
    World w;
    for (EntityId id : {kPresentA, kPresentB, kPresentC}) {
        w.entities[id] = entity_created(id, kT);
        // A, B and C get observations 5, 6 and 7, expiring at kT+10, kT+20 and kT+30, so A's ends
        // first and C's last.
        w.observations[ObservationId{id.value + 4}] =
            expiring_observation(id.value + 4, kT + 10 * static_cast<std::int64_t>(id.value),
                                 std::nullopt, {attr::Address{shared, AddressScope::Lan}});
        w.support.insert({LocatorSubject{id, shared}, ObservationId{id.value + 4}});
    }
    // As loaded from a store that two entities wrote the key for.
    for (EntityId id : {kPresentB, kPresentC}) {
        w.entities[id].identity_keys = {key};
        w.entity_keys[id] = {key};
    }
    // The index names C while B and C both list the key: an inconsistent state that the first pass
    // must repair.
    w.key_owners[key] = kPresentC;
    // Collects each entity whose identity_keys list the key, and fails for any entity where the
    // entity_keys index disagrees. This keeps the two in step after every pass.
    auto holders = [&] {
        std::vector<EntityId> found;
        for (const auto& [id, e] : w.entities) {
            const bool listed = std::find(e.identity_keys.begin(), e.identity_keys.end(), key) !=
                                e.identity_keys.end();
            const bool indexed = w.entity_keys.contains(id) && w.entity_keys.at(id).contains(key);
            EXPECT_EQ(listed, indexed) << "entity " << u128_text(id.value);
            if (listed) found.push_back(id);
        }
        return found;
    };

    pass(w, kT);
    // Only A holds the key after the first pass, although the loaded index named C.
    EXPECT_EQ(holders(), (std::vector<EntityId>{kPresentA}));
    EXPECT_EQ(w.key_owners.at(key), kPresentA);
    pass(w, kT + 10);  // A's observation ended
    EXPECT_EQ(holders(), (std::vector<EntityId>{kPresentB}));
    EXPECT_EQ(w.key_owners.at(key), kPresentB);
    pass(w, kT + 30);  // all of them ended
    EXPECT_TRUE(holders().empty());
    EXPECT_FALSE(w.key_owners.contains(key));
}

TEST(Presence, ForgottenEntityKeepsPresenceButItsCapabilityStillReports) {
    World w;
    w.entities[kPresentA] = entity_created(kPresentA);
    w.entities[kPresentA].forgotten = true;
    w.entities[kPresentB] = entity_created(kPresentB);
    // B starts Stale, so its support ending at kT brings no new notice; it reaches Absent a day
    // later.
    w.entities[kPresentB].presence = Presence::Stale;
    Capability c;
    c.id = C1;
    c.entity_id = kPresentA;
    w.capabilities[C1] = c;
    w.observations[ObservationId{5}] = expiring_observation(
        5, kT, std::nullopt, {attr::Address{ip("10.0.0.1"), AddressScope::Lan}});
    w.support.insert({kPresentA, ObservationId{5}});
    w.support.insert({kPresentB, ObservationId{5}});
    w.support.insert({C1, ObservationId{5}});
    w.support.insert({LocatorSubject{kPresentA, ip("10.0.0.1")}, ObservationId{5}});
    w.bind_identity_key(kPresentA, {KeyClass::Address, "10.0.0.9"});

    // Entity notices first, then capability notices.
    EXPECT_EQ(pass(w, kT), (std::vector{WorldChange::capability_presence(C1)}));
    // Forgotten A keeps the default presence it was created with, although its only support ended
    // at kT. Its expired locator and bound address key are still cleared, and its capability C1
    // goes Stale.
    EXPECT_EQ(w.entities[kPresentA].presence, Presence::Current);
    EXPECT_TRUE(w.entities[kPresentA].locators.empty());
    EXPECT_TRUE(w.key_owners.empty());
    EXPECT_EQ(w.capabilities[C1].presence, Presence::Stale);
    // At kT+kDay, B turns Absent and C1 reports again. B's notice comes first, the entity notice
    // before the capability notice.
    EXPECT_EQ(pass(w, kT + kDay), (std::vector{WorldChange::entity_presence(kPresentB),
                                               WorldChange::capability_presence(C1)}));
}

TEST(Presence, AgingSelection) {
    struct Case {
        const char* name;
        std::optional<std::int64_t> support_end;  // none: no support edge at all
        std::int64_t created;
        std::optional<Presence> capability;  // presence of its one capability
        std::int64_t now;
        bool due;
    };
    // An entity is due two days after its support ended, and not one second earlier, when it has
    // no capability or only Absent ones. A Stale capability or live support holds it back. An
    // entity never supported is due one day after creation.
    const std::vector<Case> cases = {
        {"one second short", kT, kT, std::nullopt, kT + 2 * kDay - 1, false},
        {"two days after support ended", kT, kT, std::nullopt, kT + 2 * kDay, true},
        {"absent capability", kT, kT, Presence::Absent, kT + 2 * kDay, true},
        {"stale capability", kT, kT, Presence::Stale, kT + 3 * kDay, false},
        {"still supported", kT + 10 * kDay, kT, std::nullopt, kT + 3 * kDay, false},
        {"never supported, day old", std::nullopt, kT, std::nullopt, kT + kDay, true},
        {"never supported, younger", std::nullopt, kT, std::nullopt, kT + kDay - 1, false},
    };
    for (const auto& c : cases) {
        World w;
        w.entities[kPresentA] = entity_created(kPresentA, c.created);
        if (c.support_end) {
            w.observations[ObservationId{5}] = expiring_observation(5, *c.support_end);
            w.support.insert({kPresentA, ObservationId{5}});
        }
        if (c.capability) {
            Capability& cap = w.capabilities[C1];
            cap.id = C1;
            cap.entity_id = kPresentA;
            cap.presence = *c.capability;
        }
        // The result is compared to exactly {A}, so an empty result means not due.
        const bool due = entities_due_for_settling(w, at(c.now)) == std::vector{kPresentA};
        EXPECT_EQ(due, c.due) << c.name;
    }
    // Forgotten and absorbed entities are never handed over.
    World w;
    w.entities[kPresentA] = entity_created(kPresentA, kT);
    w.entities[kPresentA].forgotten = true;
    w.entities[kPresentB] = entity_created(kPresentB, kT);
    w.entities[kPresentB].absorbed_by = kPresentA;
    // Five days past creation with no support would otherwise make either entity due, since the
    // never-supported rule needs only one day.
    EXPECT_TRUE(entities_due_for_settling(w, at(kT + 5 * kDay)).empty());
}

TEST(Presence, FarFutureTimesDoNotOverflow) {
    World w;
    // Creation and expiry sit near the int64 maximum, so adding a day or two days to them must not
    // wrap around to a past time.
    w.entities[kPresentA] = entity_created(kPresentA, std::numeric_limits<std::int64_t>::max());
    w.observations[ObservationId{5}] =
        expiring_observation(5, std::numeric_limits<std::int64_t>::max() - 5);
    w.support.insert({kPresentA, ObservationId{5}});
    const std::int64_t late = std::numeric_limits<std::int64_t>::max() - 1;
    // Expiry max-5 is before max-1, so A goes Stale. Absent would need a day past expiry, which is
    // beyond the range, and it is not reached.
    EXPECT_EQ(pass(w, late), std::vector{WorldChange::entity_presence(kPresentA)});
    EXPECT_EQ(w.entities[kPresentA].presence, Presence::Stale);
    // Two days after max-5 lies past the int64 range, so A is not due.
    EXPECT_TRUE(entities_due_for_settling(w, at(late)).empty());
}

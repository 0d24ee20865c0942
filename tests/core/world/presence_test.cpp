#include <gtest/gtest.h>

#include <limits>
#include <optional>
#include <vector>

#include "core/world/world.hpp"

using namespace karvo::core;

namespace {

const EntityId A{1}, B{2};
const CapabilityId C1{10};
constexpr std::int64_t kT = 1'700'000'000;  // an observation's end
constexpr std::int64_t kDay = 86400;

Timestamp at(std::int64_t s) {
    return Timestamp::from_seconds(s);
}
IpAddr ip(std::string_view text) {
    return *parse_ip_addr(text);
}

Observation observation(u128 id, std::optional<std::int64_t> expires,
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

Entity entity(EntityId id, std::int64_t created = kT - kDay) {
    Entity e;
    e.id = id;
    e.created_at = at(created);
    return e;
}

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
    const std::vector<Case> cases = {
        {"no edges", {}, false, NoSupport{}},
        {"only a missing observation", {}, true, NoSupport{}},
        {"live without expiry", {observation(5, std::nullopt)}, false, Supported{}},
        {"expired at now is over", {observation(5, kT)}, false, LostAt{at(kT)}},
        {"retraction beats a later expiry",
         {observation(5, kT + 500, kT - 7)},
         true,
         LostAt{at(kT - 7)}},
        {"latest end of two",
         {observation(5, kT - 50), observation(6, kT - 80)},
         false,
         LostAt{at(kT - 50)}},
        {"one live is enough",
         {observation(5, kT - 50), observation(6, kT + 1)},
         false,
         Supported{}},
    };
    for (const auto& c : cases) {
        World w;
        for (const auto& o : c.behind) {
            w.observations[o.id] = o;
            w.support.insert({A, o.id});
        }
        if (c.missing_edge) w.support.insert({A, ObservationId{99}});
        EXPECT_EQ(w.support_lost_at(A, at(kT)), c.want) << c.name;
    }
}

TEST(Presence, StaleAtExpiryAbsentADayLaterThenQuiet) {
    World w;
    w.entities[A] = entity(A);
    w.observations[ObservationId{5}] = observation(5, kT);
    w.support.insert({A, ObservationId{5}});

    EXPECT_TRUE(pass(w, kT - 1).empty());
    EXPECT_EQ(pass(w, kT), std::vector{WorldChange::entity_presence(A)});
    EXPECT_EQ(w.entities[A].presence, Presence::Stale);
    EXPECT_TRUE(pass(w, kT + kDay - 1).empty());
    EXPECT_EQ(pass(w, kT + kDay), std::vector{WorldChange::entity_presence(A)});
    EXPECT_EQ(w.entities[A].presence, Presence::Absent);
    EXPECT_TRUE(pass(w, kT + kDay + 100).empty());
}

TEST(Presence, PruneKeepsOnlyLiveAndUnknownEntries) {
    World w;
    w.observations[ObservationId{1}] = observation(1, kT + 1);
    w.observations[ObservationId{2}] = observation(2, kT);
    w.observations[ObservationId{3}] = observation(3, std::nullopt, kT - 5);
    w.active_index[{"s", "live"}] = ObservationId{1};
    w.active_index[{"s", "expired"}] = ObservationId{2};
    w.active_index[{"s", "retracted"}] = ObservationId{3};
    w.active_index[{"s", "missing"}] = ObservationId{4};
    w.prune_active_index(at(kT));
    std::vector<std::string> left;
    for (const auto& [key, id] : w.active_index) left.push_back(key.second);
    EXPECT_EQ(left, (std::vector<std::string>{"live", "missing"}));
}

TEST(Presence, LocatorsAndAddressKeysFollowLiveObservations) {
    World w;
    // Created just now: entities backed only by locator edges are not yet due for settling.
    w.entities[A] = entity(A, kT);
    w.entities[B] = entity(B, kT);
    const IpAddr lan = ip("192.168.1.20"), v6 = ip("fe80::1"), bare = ip("10.0.0.3");
    // Two observations name the LAN address; the first in edge order decides expiry and scope.
    w.observations[ObservationId{5}] =
        observation(5, kT + 100, std::nullopt, {attr::Address{lan, AddressScope::Lan}});
    w.observations[ObservationId{6}] = observation(
        6, std::nullopt, std::nullopt,
        {attr::Address{lan, AddressScope::Vpn}, attr::Address{v6, AddressScope::LinkLocal}});
    w.observations[ObservationId{7}] = observation(7, kT + 10);  // no Address attribute
    w.support.insert({LocatorSubject{A, lan}, ObservationId{6}});
    w.support.insert({LocatorSubject{A, lan}, ObservationId{5}});
    w.support.insert({LocatorSubject{A, v6}, ObservationId{6}});
    w.support.insert({LocatorSubject{A, bare}, ObservationId{7}});
    // B is seen at A's bare address by an earlier observation: it binds that key first.
    w.observations[ObservationId{4}] = observation(4, std::nullopt);
    w.support.insert({LocatorSubject{B, bare}, ObservationId{4}});
    // A stale address key of A goes.
    w.bind_identity_key(A, {KeyClass::Address, "10.9.9.9"});

    pass(w, kT);
    EXPECT_EQ(w.entities[A].locators,
              (std::vector<Locator>{{lan, AddressScope::Lan, at(kT + 100)},
                                    {v6, AddressScope::LinkLocal, kLocatorNoExpiry},
                                    {bare, AddressScope::Unknown, at(kT + 10)}}));
    EXPECT_EQ(time_text(kLocatorNoExpiry), "9999-01-01T00:00:00Z");
    EXPECT_EQ(w.entities[A].identity_keys,
              (std::vector<IdentityKey>{{KeyClass::Address, "192.168.1.20"},
                                        {KeyClass::Address, "fe80::1"}}));
    EXPECT_EQ(w.key_owners.at({KeyClass::Address, "10.0.0.3"}), B);
    EXPECT_FALSE(w.key_owners.contains({KeyClass::Address, "10.9.9.9"}));

    // Once observation 7 has expired, its address and key are gone on the next pass.
    pass(w, kT + 10);
    EXPECT_EQ(w.entities[A].locators.size(), 2u);
    // B's key stays B's: only A's hold on it was released.
    EXPECT_EQ(w.key_owners.at({KeyClass::Address, "10.0.0.3"}), B);
}

TEST(Presence, ForgottenEntityKeepsPresenceButItsCapabilityStillReports) {
    World w;
    w.entities[A] = entity(A);
    w.entities[A].forgotten = true;
    w.entities[B] = entity(B);
    w.entities[B].presence = Presence::Stale;
    Capability c;
    c.id = C1;
    c.entity_id = A;
    w.capabilities[C1] = c;
    w.observations[ObservationId{5}] =
        observation(5, kT, std::nullopt, {attr::Address{ip("10.0.0.1"), AddressScope::Lan}});
    w.support.insert({A, ObservationId{5}});
    w.support.insert({B, ObservationId{5}});
    w.support.insert({C1, ObservationId{5}});
    w.support.insert({LocatorSubject{A, ip("10.0.0.1")}, ObservationId{5}});
    w.bind_identity_key(A, {KeyClass::Address, "10.0.0.9"});

    // Entity notices first, then capability notices.
    EXPECT_EQ(pass(w, kT), (std::vector{WorldChange::capability_presence(C1)}));
    EXPECT_EQ(w.entities[A].presence, Presence::Current);
    EXPECT_TRUE(w.entities[A].locators.empty());
    EXPECT_TRUE(w.key_owners.empty());
    EXPECT_EQ(w.capabilities[C1].presence, Presence::Stale);
    EXPECT_EQ(pass(w, kT + kDay),
              (std::vector{WorldChange::entity_presence(B), WorldChange::capability_presence(C1)}));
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
        w.entities[A] = entity(A, c.created);
        if (c.support_end) {
            w.observations[ObservationId{5}] = observation(5, *c.support_end);
            w.support.insert({A, ObservationId{5}});
        }
        if (c.capability) {
            Capability& cap = w.capabilities[C1];
            cap.id = C1;
            cap.entity_id = A;
            cap.presence = *c.capability;
        }
        const bool due = entities_due_for_settling(w, at(c.now)) == std::vector{A};
        EXPECT_EQ(due, c.due) << c.name;
    }
    // Forgotten and absorbed entities are never handed over.
    World w;
    w.entities[A] = entity(A, kT);
    w.entities[A].forgotten = true;
    w.entities[B] = entity(B, kT);
    w.entities[B].absorbed_by = A;
    EXPECT_TRUE(entities_due_for_settling(w, at(kT + 5 * kDay)).empty());
}

TEST(Presence, FarFutureTimesDoNotOverflow) {
    World w;
    w.entities[A] = entity(A, std::numeric_limits<std::int64_t>::max());
    w.observations[ObservationId{5}] = observation(5, std::numeric_limits<std::int64_t>::max() - 5);
    w.support.insert({A, ObservationId{5}});
    const std::int64_t late = std::numeric_limits<std::int64_t>::max() - 1;
    EXPECT_EQ(pass(w, late), std::vector{WorldChange::entity_presence(A)});
    EXPECT_EQ(w.entities[A].presence, Presence::Stale);
    EXPECT_TRUE(entities_due_for_settling(w, at(late)).empty());
}

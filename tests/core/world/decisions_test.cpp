/*
 * Tests the Decide commands Retract, Forget and Separate on a World. Each test checks revisions,
 * the ordered WorldChange list, support edges, presence, and which rows survive. Helpers either
 * record observations through Observe, which assigns ids, or insert them by hand under fixed ids
 * next to hand-built entities and capabilities. One test also saves a snapshot through Store and
 * loads it back to check that the observations survive the round trip.
 */
#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "core/observe/fingerprint.hpp"
#include "core/policy/service_policy.hpp"
#include "core/store/load_world.hpp"
#include "core/store/store.hpp"
#include "tests/core/store/temp_dir.hpp"
#include "tests/core/world/world_builders.hpp"

using namespace karvo::core;
using namespace karvo::core::test;

namespace {

using Changes = std::vector<WorldChange>;
// A pin in lowercase; the manual entry below writes it in upper case with spaces around it, and
// retracting that entry still strips identities built from this form.
constexpr const char* kPin = "6f9619ff-8b86-d011-b42d-00c04fc964ff";

// No id is set; Observe assigns one, and hand-inserted copies set o.id themselves.
Observation seen_from(std::string source, std::vector<Attribute> payload, std::int64_t when = kT,
                      std::optional<std::int64_t> expires = std::nullopt) {
    Observation o;
    o.source = std::move(source);
    o.payload = std::move(payload);
    o.first_seen_at = at(when);
    o.last_seen_at = at(when);
    if (expires) o.expires_at = at(*expires);
    return o;
}

// A hostname with one LAN address, enough for Observe to create a single entity.
std::vector<Attribute> named_host(std::string name) {
    return {attr::Hostname{std::move(name), HostnameSource::Mdns},
            attr::Address{ip("10.0.0.5"), AddressScope::Lan}};
}

Decision retract(u128 id, std::int64_t when) {
    return Decision{at(when), Retract{ObservationId{id}}};
}

class Decisions : public ::testing::Test {
  protected:
    void SetUp() override { reset_service_policy_for_tests(); }

    ApplyOutcome decide(Decision d) { return w.apply(Decide{std::move(d)}); }
    // The id of the observation the command recorded.
    ObservationId observe(Observation o) {
        const auto outcome = w.apply(Observe{std::move(o)});
        for (const auto& c : outcome.changes) {
            if (c.kind == WorldChangeKind::ObservationRecorded) return c.observation;
        }
        return ObservationId{};
    }

    World w;
};

TEST_F(Decisions, RetractingLeavesSupportToAgeOut) {
    struct Case {
        const char* name;
        std::string source;
        std::vector<Attribute> extra;
    };
    const std::vector<Case> cases = {
        {"discovered", "mdns", {}},
        {"manual without an entry pin",
         "manual",
         {attr::Entry{"not-a-uuid", "NAS", "", "http", "10.0.0.5", 80, std::nullopt}}},
    };
    for (const auto& c : cases) {
        // Each case starts from a fresh World so the entity count is checked from zero.
        w = World{};
        auto payload = named_host("nas");
        payload.insert(payload.end(), c.extra.begin(), c.extra.end());
        const ObservationId o = observe(seen_from(c.source, payload, kT, kT + 600));
        ASSERT_EQ(w.entities.size(), 1u) << c.name;
        const EntityId e = w.entities.begin()->first;
        const auto edges = w.support;

        // Retracting sets retracted_at and unindexes the observation, but leaves its support edges
        // in place, so the entity turns Stale rather than being removed.
        const auto outcome = decide(retract(o.value, kT + 10));
        EXPECT_EQ(w.observations.at(o).retracted_at, at(kT + 10)) << c.name;
        EXPECT_TRUE(w.active_index.empty()) << c.name;
        EXPECT_EQ(w.support, edges) << c.name;
        EXPECT_EQ(w.entities.at(e).presence, Presence::Stale) << c.name;
        EXPECT_EQ(outcome.changes.front(), WorldChange::entity_presence(e)) << c.name;
        // The retraction time counts as the end, not the later expiry.
        EXPECT_EQ(w.support_lost_at(e, at(kT + 20)), SupportState{LostAt{at(kT + 10)}}) << c.name;

        // Again: the end moves to the second retraction.
        decide(retract(o.value, kT + 30));
        EXPECT_EQ(w.observations.at(o).retracted_at, at(kT + 30)) << c.name;
        // Absence is measured from the latest retraction: one second short of a day after kT + 30
        // the entity is still Stale, and at exactly a day it is Absent.
        w.apply(Tick{at(kT + 30 + kDay - 1)});
        EXPECT_EQ(w.entities.at(e).presence, Presence::Stale) << c.name;
        w.apply(Tick{at(kT + 30 + kDay)});
        EXPECT_EQ(w.entities.at(e).presence, Presence::Absent) << c.name;
    }
}

// A manual entry backs two entities' rows together with a discovered observation.
TEST_F(Decisions, RetractingAManualEntryRemovesWhatOnlyItBacked) {
    // The identity string the entry's pin maps to.
    const std::string manual = std::string("manual:") + kPin;
    const ObservationId entry{100}, discovered{101};
    Observation o =
        seen_from("manual", {attr::Entry{std::string("  ") + "6F9619FF-8B86-D011-B42D-"
                                                             "00C04FC964FF ",
                                         "NAS", "", "http", "10.0.0.5", 80, std::nullopt}});
    o.id = entry;
    w.observations[entry] = o;
    Observation d = seen_from("mdns", named_host("nas"));
    d.id = discovered;
    w.observations[discovered] = d;

    add_entity(w, 1, kT, {pin("p")});
    add_entity(w, 2, kT, {pin("q")});
    // Kept, loses the endpoint only the entry backed and its manual identity.
    add_capability(w, 10, 1, {manual, "dnssd:nas:_http._tcp"}, CapabilityKind::Application,
                   {endpoint(11, "http"), endpoint(12, "https")});
    // Kept; its only identity was the entry's, so its natural key takes over.
    add_capability(w, 20, 1, {manual}).natural_key = "dnssd:nas:_ssh._tcp";
    // Backed by the entry alone: removed.
    add_capability(w, 30, 1, {manual}, CapabilityKind::Application, {endpoint(31, "http")});
    add_capability(w, 40, 2, {manual});
    // The discovered observation backs only entity 1, capabilities 10 and 20, and endpoint 11.
    w.support = {
        {EntityId{1}, entry},           {EntityId{2}, entry},
        {CapabilityId{10}, entry},      {CapabilityId{20}, entry},
        {CapabilityId{30}, entry},      {CapabilityId{40}, entry},
        {EndpointId{11}, entry},        {EndpointId{12}, entry},
        {EndpointId{31}, entry},        {EntityId{1}, discovered},
        {CapabilityId{10}, discovered}, {CapabilityId{20}, discovered},
        {EndpointId{11}, discovered},
    };

    const auto outcome = decide(retract(entry.value, kT + 5));
    // The order is: endpoint trims (10 loses endpoint 12, 30 loses 31), then identity rewrites
    // (10, 20), then removals of capabilities backed only by the entry (30, 40), then entity 2,
    // which the entry alone backed.
    EXPECT_EQ(outcome.changes, (Changes{
                                   WorldChange::capability_upserted(CapabilityId{10}),
                                   WorldChange::capability_upserted(CapabilityId{30}),
                                   WorldChange::capability_upserted(CapabilityId{10}),
                                   WorldChange::capability_upserted(CapabilityId{20}),
                                   WorldChange::capability_presence(CapabilityId{30}),
                                   WorldChange::capability_presence(CapabilityId{40}),
                                   WorldChange::entity_forgotten(EntityId{2}),
                               }));
    const auto& kept = w.capabilities.at(CapabilityId{10});
    EXPECT_EQ(kept.identities, std::vector<std::string>{"dnssd:nas:_http._tcp"});
    ASSERT_EQ(kept.endpoints.size(), 1u);
    EXPECT_EQ(kept.endpoints[0].id, EndpointId{11});
    EXPECT_EQ(w.capabilities.at(CapabilityId{20}).identities,
              std::vector<std::string>{"dnssd:nas:_ssh._tcp"});
    EXPECT_FALSE(w.capabilities.contains(CapabilityId{30}));
    EXPECT_FALSE(w.capabilities.contains(CapabilityId{40}));
    EXPECT_TRUE(w.entities.contains(EntityId{1}));
    EXPECT_FALSE(w.entities.contains(EntityId{2}));
    // Every edge that named the entry is gone.
    for (const auto& edge : w.support) EXPECT_EQ(edge.observation, discovered);
    // Settled without dropping observations: the entry stays, retracted.
    EXPECT_EQ(w.observations.at(entry).retracted_at, at(kT + 5));

    // A second retraction finds no edges left to clean.
    const auto again = decide(retract(entry.value, kT + 6));
    EXPECT_TRUE(again.changes.empty());
    EXPECT_EQ(w.observations.at(entry).retracted_at, at(kT + 6));
}

TEST_F(Decisions, RetractingTheOnlyEntrySettlesWhatItMade) {
    // The entry carries a UserPin and is the only observation, so it makes one entity and one
    // capability keyed by the pin.
    const ObservationId o = observe(seen_from(
        "manual", {attr::Entry{kPin, "NAS", "application", "http", "nas.lan", 8080, std::nullopt},
                   attr::UserPin{}}));
    ASSERT_EQ(w.capabilities.size(), 1u);
    const Capability made = w.capabilities.begin()->second;
    EXPECT_EQ(made.natural_key, std::string("manual:") + kPin);

    // Removing the only support settles all: the capability, its entity, every edge and every key
    // owner. The observation itself stays, marked retracted.
    const auto outcome = decide(retract(o.value, kT + 1));
    EXPECT_TRUE(w.capabilities.empty());
    EXPECT_TRUE(w.entities.empty());
    EXPECT_TRUE(w.support.empty());
    EXPECT_TRUE(w.key_owners.empty());
    EXPECT_EQ(w.observations.at(o).retracted_at, at(kT + 1));
    EXPECT_EQ(outcome.changes, (Changes{WorldChange::capability_upserted(made.id),
                                        WorldChange::capability_presence(made.id),
                                        WorldChange::entity_forgotten(made.entity_id)}));
}

// Record X, retract it, record X again, retract the first one again: the second copy must
// stay indexed so that a further report refreshes it instead of adding a second live row.
TEST_F(Decisions, RepeatedRetractionKeepsTheNewerCopyIndexedThroughSave) {
    const auto payload = named_host("nas");
    const ObservationId first = observe(seen_from("mdns", payload, kT));
    decide(retract(first.value, kT + 1));
    const ObservationId second = observe(seen_from("mdns", payload, kT + 2));
    ASSERT_NE(second, first);
    // Retracting the first copy again must not unindex the second, since both share one (source,
    // fingerprint) index key.
    decide(retract(first.value, kT + 3));
    using Index = std::map<std::pair<std::string, std::string>, ObservationId>;
    EXPECT_EQ(w.active_index, (Index{{{"mdns", observation_fingerprint(payload)}, second}}));
    // This report refreshes the indexed second copy instead of recording a third observation.
    observe(seen_from("mdns", payload, kT + 4));
    EXPECT_EQ(w.observations.size(), 2u);
    EXPECT_EQ(w.observations.at(second).last_seen_at, at(kT + 4));

    karvo::core::testing::TempDir dir;
    auto store = Store::open(dir / "karvo.db");
    ASSERT_TRUE(store);
    // Saving and reloading must keep the same observations.
    const auto saved = store->save_snapshot(w, {}, at(kT + 5));
    ASSERT_TRUE(saved) << saved.error().text();
    const auto loaded = store->load_world(at(kT + 5));
    ASSERT_TRUE(loaded);
    EXPECT_EQ(loaded->world.observations, w.observations);
}

TEST_F(Decisions, ForgetUnbindsAndSilencesTheEntity) {
    Entity& e = add_entity(w, 1, kT, {mac("aa"), host("nas")});
    e.display_name = "NAS";
    e.locators = {Locator{ip("10.0.0.5"), AddressScope::Lan, at(kT + 60)}};
    add_capability(w, 10, 1, {"a"});
    add_capability(w, 11, 1, {"b"});
    // Capability 12 is already Absent, and 13 belongs to entity 2, so neither gets a presence
    // change below.
    add_capability(w, 12, 1, {"c"}).presence = Presence::Absent;
    add_capability(w, 13, 2, {"d"}).presence = Presence::Absent;  // another entity's

    const auto outcome = decide(Decision{at(kT), Forget{EntityId{1}}});
    // Only entity 1's capabilities not yet Absent report presence changes; no capability is
    // removed, so all four remain.
    EXPECT_EQ(outcome.changes, (Changes{WorldChange::capability_presence(CapabilityId{10}),
                                        WorldChange::capability_presence(CapabilityId{11}),
                                        WorldChange::entity_forgotten(EntityId{1})}));
    const Entity& forgotten = w.entities.at(EntityId{1});
    EXPECT_TRUE(forgotten.forgotten);
    EXPECT_EQ(forgotten.presence, Presence::Absent);
    EXPECT_TRUE(forgotten.identity_keys.empty());
    EXPECT_TRUE(forgotten.locators.empty());
    // Keys and locators are cleared, but the display name is kept.
    EXPECT_EQ(forgotten.display_name, "NAS");
    EXPECT_TRUE(w.key_owners.empty());
    EXPECT_EQ(w.capabilities.size(), 4u);

    // An id without an entity still gives up the keys recorded for it and is reported.
    w.bind_identity_key(EntityId{99}, mac("bb"));
    const auto missing = decide(Decision{at(kT), Forget{EntityId{99}}});
    EXPECT_EQ(missing.changes, Changes{WorldChange::entity_forgotten(EntityId{99})});
    EXPECT_TRUE(w.key_owners.empty());
}

TEST_F(Decisions, SeparateStoresOneOrderedPair) {
    struct Case {
        u128 a, b;
        std::set<std::pair<EntityId, EntityId>> want;
    };
    const std::set<std::pair<EntityId, EntityId>> one = {{EntityId{1}, EntityId{2}}};
    // (2, 1) is stored as (1, 2), the repeat of (1, 2) adds nothing, and a self pair (3, 3) is not
    // stored. Every call still raises the revision by one with no changes.
    const std::vector<Case> cases = {{2, 1, one}, {1, 2, one}, {3, 3, one}};
    for (const auto& c : cases) {
        const auto revision = w.revision;
        const auto outcome = decide(Decision{at(kT), Separate{EntityId{c.a}, EntityId{c.b}}});
        EXPECT_TRUE(outcome.changes.empty());
        EXPECT_EQ(outcome.revision, revision + 1);
        EXPECT_EQ(w.separations, c.want);
    }
}

}  // namespace

/*
 * Tests World::apply and the World queries around it, on worlds filled by hand with the shared
 * builders. Each test starts from an empty World, with the service policy and catalog reset in
 * SetUp. The test then inserts entities, capabilities, observations and support edges directly
 * before it issues a command. Observe, Decide and Tick are checked for the revision they return
 * and the exact ordered WorldChange list. Reingest, identity binding listing and endpoint support
 * lookup are checked against the state the World is left in.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "core/policy/service_catalog.hpp"
#include "core/policy/service_policy.hpp"
#include "tests/core/world/world_builders.hpp"

using namespace karvo::core;
using namespace karvo::core::test;

namespace {

using Changes = std::vector<WorldChange>;
// Used as a host identity key: with only this key and an address, entity 1 counts as known through
// weak keys only, whereas host("nas") counts as lasting.
constexpr const char* kEntryUuid = "6f9619ff-8b86-d011-b42d-00c04fc964ff";

// The observation's first and last sighting share one instant, and expires_at stays unset unless
// given. The id matters only when a test inserts the observation itself; through Observe the World
// assigns its own, so the 0 passed below becomes ObservationId 1.
Observation seen(u128 id, std::vector<Attribute> payload, std::int64_t when = kT,
                 std::optional<std::int64_t> expires = std::nullopt) {
    Observation o;
    o.id = ObservationId{id};
    o.source = "mdns";
    o.payload = std::move(payload);
    o.first_seen_at = at(when);
    o.last_seen_at = at(when);
    if (expires) o.expires_at = at(*expires);
    return o;
}

// Only the service type varies between announcements, and the service policy judges that type.
attr::DnsSd announce(std::string type) {
    return attr::DnsSd{"box", std::move(type), "box.local", 22, {}};
}

// Tags the ssh endpoint with a DNS-SD service type so the policy can judge each endpoint by it.
Endpoint service_endpoint(u128 id, std::string type) {
    Endpoint e = endpoint(id, "ssh");
    e.service_type = std::move(type);
    return e;
}

class Apply : public ::testing::Test {
  protected:
    // The policy and catalog are reset before each test so an install_service_policy call from an
    // earlier test cannot change the outcome; TearDown clears the policy again.
    void SetUp() override {
        reset_service_policy_for_tests();
        reset_service_catalog_for_tests();
    }
    void TearDown() override { reset_service_policy_for_tests(); }

    World w;
};

TEST_F(Apply, EveryCommandRaisesTheRevisionOnce) {
    // Each command here changes nothing, yet each still raises the revision by one (1, 2, 3), and
    // none of them takes an id from next_id.
    const std::vector<std::pair<const char*, WorldCommand>> quiet = {
        {"tick on the empty world", Tick{at(kT)}},
        {"retract of a missing observation", Decide{{at(kT), Retract{ObservationId{5}}}}},
        {"separate of an entity from itself", Decide{{at(kT), Separate{EntityId{3}, EntityId{3}}}}},
    };
    std::uint64_t revision = 0;
    for (const auto& [name, command] : quiet) {
        const auto outcome = w.apply(command);
        EXPECT_TRUE(outcome.changes.empty()) << name;
        EXPECT_EQ(outcome.revision, ++revision) << name;
        EXPECT_EQ(w.revision, revision) << name;
    }
    EXPECT_TRUE(w.observations.empty());
    EXPECT_EQ(w.next_id, 1u);

    // The first recorded observation takes id 1 from next_id, ignoring the 0 passed in, and this
    // fourth command yields revision 4.
    const auto observed = w.apply(Observe{seen(0, {attr::Mac{"00:11:22:33:44:55"}})});
    EXPECT_EQ(observed.changes.front(), WorldChange::observation_recorded(ObservationId{1}));
    EXPECT_EQ(observed.revision, ++revision);
}

TEST_F(Apply, TickDropsCapabilitiesWhoseEveryServiceIsDenied) {
    const EntityId E{1}, Allowed{2};
    // Both types are denied, but entity 2 has its own entry for _ssh._tcp, and its capability 70
    // is kept below.
    install_service_policy({"_ssh._tcp", "_telnet._tcp"}, {{Allowed, "_ssh._tcp", false}});
    add_entity(w, 1, kT, {mac("aa")});
    add_entity(w, 2, kT, {mac("bb")});
    // Capability 10's only endpoint is denied, so it is dropped.
    add_capability(w, 10, 1, {"dnssd:box:_ssh._tcp"}, CapabilityKind::RemoteShell,
                   {service_endpoint(11, "_ssh._tcp")});
    // Dropped too: "_SSH._tcp" is still treated as denied, so type matching ignores case, and
    // every endpoint here is denied.
    add_capability(w, 20, 1, {"x"}, CapabilityKind::RemoteShell,
                   {service_endpoint(21, "_SSH._tcp"), service_endpoint(22, "_telnet._tcp")});
    // No endpoints at all: kept, since there is no denied service to judge.
    add_capability(w, 30, 1, {"no endpoints"});
    // Kept: _http._tcp is not denied, so not every service is.
    add_capability(w, 40, 1, {"mixed"}, CapabilityKind::RemoteShell,
                   {service_endpoint(41, "_ssh._tcp"), service_endpoint(42, "_http._tcp")});
    // Kept despite its single denied endpoint, because it also carries a manual identity.
    add_capability(w, 50, 1, {"manual:p", "dnssd:box:_ssh._tcp"}, CapabilityKind::RemoteShell,
                   {service_endpoint(51, "_ssh._tcp")});
    // An empty service type is not denied, so this one is kept.
    add_capability(w, 60, 1, {"no type"}, CapabilityKind::RemoteShell, {service_endpoint(61, "")});
    add_capability(w, 70, 2, {"allowed here"}, CapabilityKind::RemoteShell,
                   {service_endpoint(71, "_ssh._tcp")});
    const ObservationId o{100};
    w.observations[o] = seen(100, {});
    for (u128 id : {1, 2}) w.support.insert({EntityId{id}, o});
    for (u128 id : {10, 20, 30, 40, 50, 60, 70}) w.support.insert({CapabilityId{id}, o});
    for (u128 id : {11, 21, 22, 41, 42, 51, 61, 71}) w.support.insert({EndpointId{id}, o});

    const auto outcome = w.apply(Tick{at(kT + 1)});
    // One entity_upserted for each dropped capability (10 and 20), both on entity 1.
    EXPECT_EQ(outcome.changes,
              (Changes{WorldChange::entity_upserted(E), WorldChange::entity_upserted(E)}));
    std::vector<CapabilityId> left;
    for (const auto& [id, c] : w.capabilities) left.push_back(id);
    EXPECT_EQ(left, (std::vector<CapabilityId>{CapabilityId{30}, CapabilityId{40}, CapabilityId{50},
                                               CapabilityId{60}, CapabilityId{70}}));
    for (const SupportSubject gone : {SupportSubject{CapabilityId{10}},
                                      {CapabilityId{20}},
                                      {EndpointId{11}},
                                      {EndpointId{21}},
                                      {EndpointId{22}}}) {
        EXPECT_FALSE(w.is_subject_supported(gone));
    }
    EXPECT_TRUE(w.is_subject_supported(E));
    // 2 entity edges, 5 surviving capabilities, and endpoints 41, 42, 51, 61, 71; edges of the
    // dropped capabilities and their endpoints are gone.
    EXPECT_EQ(w.support.size(), 2u + 5u + 5u);
}

TEST_F(Apply, TickSettlesEntitiesKnownOnlyThroughDeniedAnnouncements) {
    // Only _ssh._tcp is denied; entity 8 has a policy entry of its own for _http._tcp.
    install_service_policy({"_ssh._tcp"}, {{EntityId{8}, "_http._tcp", false}});
    const ObservationId denied{100}, mixed{101}, bare{102};
    // "denied" announces only a denied service, "mixed" also an allowed one, and "bare" announces
    // none.
    w.observations[denied] = seen(100, {announce("_ssh._tcp")});
    w.observations[mixed] = seen(101, {announce("_ssh._tcp"), announce("_http._tcp")});
    w.observations[bare] = seen(102, {attr::Address{ip("10.0.0.9"), AddressScope::Lan}});

    // Each case gives an entity's keys, the support edges to insert for it, and whether the Tick
    // should remove it.
    struct Case {
        u128 id;
        std::vector<IdentityKey> keys;
        std::vector<SupportEdge> edges;
        bool settled;
        const char* name;
    };
    const auto on = [](u128 e, ObservationId o) { return SupportEdge{EntityId{e}, o}; };
    const std::vector<Case> cases = {
        {1, {addr("10.0.0.1"), host(kEntryUuid)}, {on(1, denied)}, true, "weak keys only"},
        {2, {mac("aa")}, {on(2, denied)}, false, "a MAC key"},
        {3, {}, {{LocatorSubject{EntityId{3}, ip("10.0.0.3")}, denied}}, true, "locator only"},
        {4, {host("nas")}, {on(4, denied)}, false, "a lasting host name"},
        {5, {}, {on(5, mixed)}, false, "one allowed service"},
        {6, {}, {on(6, denied), on(6, ObservationId{999})}, false, "a missing observation"},
        {7, {}, {on(7, denied), on(7, bare)}, false, "an observation without services"},
        {8, {}, {on(8, denied)}, false, "a policy override"},
        {9, {}, {on(9, denied)}, false, "forgotten"},
        {10, {}, {on(10, denied)}, false, "owns a capability"},
        {11, {}, {}, false, "no support at all"},
    };
    for (const auto& c : cases) {
        add_entity(w, c.id, kT, c.keys);
        w.support.insert(c.edges.begin(), c.edges.end());
    }
    // Entity 9 is already forgotten and is left alone; entity 10 owns capability 50, which is
    // backed by the bare observation, so it stays.
    w.entities.at(EntityId{9}).forgotten = true;
    add_capability(w, 50, 10, {"kept"});
    w.support.insert({CapabilityId{50}, bare});

    const auto outcome = w.apply(Tick{at(kT + 1)});
    for (const auto& c : cases) {
        EXPECT_EQ(!w.entities.contains(EntityId{c.id}), c.settled) << c.name;
    }
    // Settled in id order, before the presence pass; no observation is dropped.
    ASSERT_GE(outcome.changes.size(), 2u);
    EXPECT_EQ(outcome.changes[0], WorldChange::entity_forgotten(EntityId{1}));
    EXPECT_EQ(outcome.changes[1], WorldChange::entity_forgotten(EntityId{3}));
    // Settling removes entities only; all three observations remain.
    EXPECT_EQ(w.observations.size(), 3u);
}

TEST_F(Apply, ReingestAppliesEachLiveObservationAgain) {
    // On an empty world nothing is reapplied: it returns false and the revision stays 0.
    EXPECT_FALSE(w.reingest_live_observations(at(kT)));
    EXPECT_EQ(w.revision, 0u);

    w.apply(Observe{seen(0, {attr::Mac{"00:11:22:33:44:55"}}, kT)});
    w.apply(Observe{seen(0, {attr::Mac{"00:11:22:33:44:66"}}, kT, kT + 10)});
    w.apply(Observe{seen(0, {attr::Mac{"00:11:22:33:44:77"}}, kT, kT + 1)});
    const auto observations = w.observations.size();
    const auto revision = w.revision;
    EXPECT_FALSE(w.reingest_live_observations(at(kT + 5)));
    // At kT + 5 the observation expiring at kT + 1 is no longer live, so only two are applied
    // again, one revision each.
    EXPECT_EQ(w.revision, revision + 2);
    EXPECT_EQ(w.observations.size(), observations);
    // Reapplying does not move last_seen_at to the reingest time.
    EXPECT_EQ(w.observations.at(ObservationId{1}).last_seen_at, at(kT));

    // A live observation that lost its index entry and its entity's keys is taken as new.
    const auto before = w.identity_bindings();
    // Without the index entry, any unforgotten entity or key maps, each live observation looks
    // new, so reingest reports true and builds new bindings.
    w.active_index.clear();
    for (auto& [id, e] : w.entities.edit_all()) e.forgotten = true;
    w.key_owners.clear();
    w.entity_keys.clear();
    EXPECT_TRUE(w.reingest_live_observations(at(kT + 5)));
    EXPECT_NE(w.identity_bindings(), before);
}

TEST_F(Apply, IdentityBindingsListActiveEntitiesKeys) {
    add_entity(w, 2, kT, {mac("aa"), host("nas")});
    add_entity(w, 1, kT, {udn("uuid:x")});
    add_entity(w, 3, kT, {mac("bb")}).forgotten = true;
    using Bindings = std::vector<std::pair<EntityId, std::vector<std::string>>>;
    // Entities come in id order, and each key is written "kind:value" in sorted order; forgotten
    // entity 3 is left out.
    EXPECT_EQ(w.identity_bindings(),
              (Bindings{{EntityId{1}, {"udn:uuid:x"}}, {EntityId{2}, {"hostname:nas", "mac:aa"}}}));
}

TEST_F(Apply, FirstSupportedEndpointNeedsALiveObservation) {
    // Observation 100 is live at kT + 4 but not at kT + 5, so expiry is exclusive.
    w.observations[ObservationId{100}] = seen(100, {}, kT, kT + 5);  // expired at kT + 5
    w.observations[ObservationId{101}] = seen(101, {}, kT);
    w.support = {{EndpointId{1}, ObservationId{100}},
                 {EndpointId{2}, ObservationId{999}},
                 {EndpointId{3}, ObservationId{101}},
                 {EndpointId{4}, ObservationId{101}}};
    const std::vector<Endpoint> list = {endpoint(1, "a"), endpoint(2, "b"), endpoint(3, "c"),
                                        endpoint(4, "d")};
    // Endpoint 1's observation has expired and endpoint 2's does not exist, so the first live one
    // in list order is 3.
    EXPECT_EQ(w.first_supported_endpoint(list, at(kT + 5))->id, EndpointId{3});
    EXPECT_EQ(w.first_supported_endpoint(list, at(kT + 4))->id, EndpointId{1});
    // No endpoint in the list is backed by a live observation, and an empty list has none either.
    EXPECT_FALSE(w.first_supported_endpoint({list[0], list[1]}, at(kT + 5)));
    EXPECT_FALSE(w.first_supported_endpoint({}, at(kT)));
}

}  // namespace

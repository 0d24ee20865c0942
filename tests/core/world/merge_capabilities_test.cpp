/*
 * Tests the capability merge rules and related World helpers. merge_capabilities keeps the smaller
 * id and absorbs the other capability's identities, endpoints and support. capabilities_match
 * decides whether two capabilities of one owner describe the same service, and it is checked in
 * both argument orders. Also covered are the prefix-to-family mapping, gateway type detection,
 * promotion of manual identities, refresh_capability's report of change, and unbind_identity_key,
 * which releases one entity's hold on a key. Worlds are built with the shared builders, and the
 * constants below are the ids they use.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/world/merge_rules.hpp"
#include "core/world/world.hpp"
#include "tests/core/world/world_builders.hpp"

using namespace karvo::core;
using namespace karvo::core::test;

namespace {

// These also serve as the entity ids 1 and 2 given to add_entity in the unbinding test.
const EntityId kCapOwnerA{1}, kCapOwnerB{2};
const CapabilityId kCapK{10}, kCapG{20};
const ObservationId kCapObs1{50}, kCapObs2{51};

using Changes = std::vector<WorldChange>;

std::vector<u128> endpoint_ids(const Capability& c) {
    std::vector<u128> ids;
    for (const auto& e : c.endpoints) ids.push_back(e.id.value);
    return ids;
}

// Builds a capability with no id, name or natural key, as the match and rule checks need.
Capability cap(std::vector<std::string> identities, CapabilityKind kind,
               std::vector<Endpoint> endpoints) {
    Capability c;
    c.identities = std::move(identities);
    c.kind = kind;
    c.endpoints = std::move(endpoints);
    return c;
}

}  // namespace

// Capability 10 outlives 20 because its id is smaller. Its name and kind are kept, and only 20's
// new identities, endpoints and support are taken over.
TEST(MergeCapabilities, KeepsTheSmallerIdAndTakesOverWhatIsNew) {
    World w;
    add_capability(w, 10, 1, {"dnssd:web", "upnp:Web"}, CapabilityKind::Application,
                   {endpoint(30, "http", "10.0.0.1", 80, "/"), endpoint(12, "ssh", "nas")});
    w.capabilities.at(kCapK).name = "kept";
    // Endpoint 40 differs from 30 only in service type and is dropped as a duplicate. Endpoints
    // 15, 41 and 11 differ in port, host or missing path, so they are kept.
    auto& gone = add_capability(
        w, 20, 1, {"upnp:web", "dnssd:web", "manual:e1"}, CapabilityKind::Printing,
        {endpoint(40, "http", "10.0.0.1", 80, "/"),  // same but type
         endpoint(15, "http", "10.0.0.1", 8080, "/"), endpoint(41, "http", "10.0.0.2", 80, "/"),
         endpoint(11, "http", "10.0.0.1", 80)});  // no path differs
    gone.endpoints[0].service_type = "_http._tcp";
    w.support = {
        {kCapG, kCapObs1}, {kCapK, kCapObs1}, {kCapG, kCapObs2}, {EndpointId{40}, kCapObs2}};

    Changes changes;
    w.merge_capabilities(kCapG, kCapK, changes);  // argument order does not matter
    EXPECT_EQ(changes, Changes{WorldChange::capability_upserted(kCapK)});
    ASSERT_EQ(w.capabilities.size(), 1u);
    const Capability& kept = w.capabilities.at(kCapK);
    // Identities are united. "dnssd:web" appears once, while "upnp:Web" and "upnp:web" differ in
    // case and both stay. The manual identity is moved to the front and becomes the natural key.
    EXPECT_EQ(kept.identities,
              (std::vector<std::string>{"manual:e1", "dnssd:web", "upnp:Web", "upnp:web"}));
    EXPECT_EQ(kept.natural_key, "manual:e1");
    // Surviving endpoints come out sorted by id and are re-owned by 10.
    EXPECT_EQ(endpoint_ids(kept), (std::vector<u128>{11, 12, 15, 30, 41}));
    for (const auto& e : kept.endpoints) EXPECT_EQ(e.capability_id, kCapK);
    EXPECT_EQ(kept.name, "kept");
    EXPECT_EQ(kept.kind, CapabilityKind::Application);
    // Support edges of 20 move to 10. The duplicate (10, Obs1) collapses in the set, and the
    // endpoint-level edge on 40 is left unchanged.
    EXPECT_EQ(w.support, (std::set<SupportEdge>{
                             {kCapK, kCapObs1}, {kCapK, kCapObs2}, {EndpointId{40}, kCapObs2}}));
}

TEST(MergeCapabilities, OneIdOrAMissingCapability) {
    World w;
    add_capability(w, 10, 1, {"dnssd:web"});
    w.support = {{CapabilityId{5}, kCapObs1}, {kCapK, kCapObs2}};
    Changes changes;
    // Merging a capability into itself, or with a missing larger id, changes nothing and reports
    // nothing.
    w.merge_capabilities(kCapK, kCapK, changes);
    w.merge_capabilities(kCapK, CapabilityId{30}, changes);  // the larger one is missing
    EXPECT_TRUE(changes.empty());
    EXPECT_EQ(w.capabilities.size(), 1u);

    // The kept one missing: the other still goes, and its support moves.
    w.merge_capabilities(CapabilityId{5}, kCapK, changes);
    EXPECT_TRUE(changes.empty());
    EXPECT_TRUE(w.capabilities.empty());
    EXPECT_EQ(w.support,
              (std::set<SupportEdge>{{CapabilityId{5}, kCapObs1}, {CapabilityId{5}, kCapObs2}}));
}

TEST(CapabilitiesMatch, Cases) {
    using K = CapabilityKind;
    const auto http = [](std::optional<std::uint16_t> port, std::string host = "10.0.0.1") {
        return endpoint(1, "http", std::move(host), port, "/admin");
    };
    const Capability web_dnssd = cap({"dnssd:nas"}, K::Application, {http(80)});
    const Capability gateway_admin =
        cap({"upnp-device:urn:x:device:InternetGatewayDevice:1"}, K::Administration, {http({})});
    struct Case {
        std::string name;
        Capability a, b;
        bool want;
    };
    const std::vector<Case> cases = {
        {"dns-sd and upnp, default port, other host", web_dnssd,
         cap({"upnp:nas"}, K::Application, {http({}, "nas.local")}), true},
        {"both dns-sd", web_dnssd, cap({"dnssd:other"}, K::Application, {http(80)}), false},
        {"families overlap", web_dnssd, cap({"upnp:x", "dnssd:y"}, K::Application, {http(80)}),
         false},
        {"no identities", web_dnssd, cap({}, K::Application, {http(80)}), false},
        {"unknown kind", cap({"dnssd:nas"}, K::Unknown, {http(80)}),
         cap({"upnp:nas"}, K::Unknown, {http(80)}), false},
        {"other kinds differ", web_dnssd, cap({"upnp:nas"}, K::FileAccess, {http(80)}), false},
        {"gateway admin and web app", gateway_admin, web_dnssd, true},
        {"web app and gateway admin", web_dnssd, gateway_admin, true},
        {"admin that is no gateway", web_dnssd, cap({"upnp:router"}, K::Administration, {http(80)}),
         false},
        {"app with an ftp endpoint", gateway_admin,
         cap({"dnssd:nas"}, K::Application, {http(80), endpoint(2, "ftp", "10.0.0.1")}), false},
        {"app scheme not exactly http", gateway_admin,
         cap({"dnssd:nas"}, K::Application, {endpoint(1, "HTTP", "10.0.0.1", 80, "/admin")}),
         false},
        {"a has no endpoints", cap({"upnp:nas"}, K::Application, {}), web_dnssd, false},
        {"other path", web_dnssd,
         cap({"upnp:nas"}, K::Application, {endpoint(3, "http", "10.0.0.1", 80, "/")}), false},
        {"one of several agrees", web_dnssd,
         cap({"upnp:nas"}, K::Application,
             {endpoint(4, "https", "10.0.0.1"), endpoint(5, "http", "x", 80, "admin")}),
         true},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(capabilities_match(kCapOwnerA, c.a, c.b), c.want) << c.name;
        EXPECT_EQ(capabilities_match(kCapOwnerA, c.b, c.a), c.want) << c.name << " (swapped)";
    }
}

TEST(CapabilityRules, FamiliesGatewayWordsPromotionAndRefresh) {
    // The family comes from a lowercase prefix that includes the colon. Any other prefix, or none
    // at all, gives "other".
    EXPECT_EQ(source_family("dnssd:x"), "dns-sd");
    EXPECT_EQ(source_family("upnp:x"), "upnp");
    EXPECT_EQ(source_family("upnp-device:x"), "upnp");
    EXPECT_EQ(source_family("manual:x"), "manual");
    EXPECT_EQ(source_family("DNSSD:x"), "other");
    EXPECT_EQ(source_family("dnssd"), "other");

    // Gateway detection is case-insensitive and also accepts the WAN connection words.
    EXPECT_TRUE(is_gateway_device_type("urn:schemas:service:WANPPPConnection:1"));
    EXPECT_TRUE(is_gateway_device_type("wanconnectiondevice"));
    EXPECT_FALSE(is_gateway_device_type("urn:x:device:MediaServer:1"));

    Capability c = cap({"dnssd:a", "upnp:b", "manual:1", "manual:2"}, CapabilityKind::Camera, {});
    c.natural_key = "dnssd:a";
    // The first manual identity moves to the front and becomes the natural key. Other identities
    // keep their order, and the second manual one stays where it was.
    promote_manual_identity(c);
    EXPECT_EQ(c.identities,
              (std::vector<std::string>{"manual:1", "dnssd:a", "upnp:b", "manual:2"}));
    EXPECT_EQ(c.natural_key, "manual:1");

    std::map<CapabilityId, Capability> caps;
    caps[kCapK] = cap({"dnssd:a"}, CapabilityKind::Printing, {});
    caps[kCapK].name = "Old";
    caps[kCapK].natural_key = "dnssd:a";
    // Refreshing an id not in the map returns false. Returning false also means nothing changed
    // for the same name with an Unknown kind.
    EXPECT_FALSE(refresh_capability(caps, kCapG, {"dnssd:a", "New", {}, CapabilityKind::Camera}));
    EXPECT_FALSE(refresh_capability(caps, kCapK, {"x", "Old", {}, CapabilityKind::Unknown}));
    // A new name counts as a change. An Unknown kind leaves the stored Printing kind in place.
    EXPECT_TRUE(refresh_capability(caps, kCapK, {"x", "New", {}, CapabilityKind::Unknown}));
    EXPECT_EQ(caps[kCapK].name, "New");
    EXPECT_EQ(caps[kCapK].kind, CapabilityKind::Printing);  // unknown keeps the stored kind
    EXPECT_TRUE(refresh_capability(caps, kCapK, {"x", "New", {}, CapabilityKind::Camera}));
    caps[kCapK].identities.push_back("manual:9");
    // Name and kind are unchanged here, but a newly added manual identity becomes the natural key,
    // and that alone makes the refresh report true.
    EXPECT_TRUE(refresh_capability(caps, kCapK, {"x", "New", {}, CapabilityKind::Camera}));
    EXPECT_EQ(caps[kCapK].natural_key, "manual:9");
}

TEST(UnbindIdentityKey, ReleasesOnlyTheEntitysOwnHold) {
    World w;
    add_entity(w, 1, 0, {mac("m1"), host("a")});
    add_entity(w, 2, 0, {mac("m2")});
    // Entity A's key set names m2, which key_owners gives to B. Unbinding m2 from A must clear
    // only A's entry.
    w.entity_keys[kCapOwnerA].insert(mac("m2"));  // a stale entry naming B's key

    w.unbind_identity_key(kCapOwnerA, mac("m2"));
    EXPECT_EQ(w.key_owners.at(mac("m2")), kCapOwnerB);
    EXPECT_FALSE(w.entity_keys.at(kCapOwnerA).contains(mac("m2")));

    w.unbind_identity_key(kCapOwnerA, mac("m1"));
    w.unbind_identity_key(kCapOwnerA, host("a"));
    EXPECT_FALSE(w.key_owners.contains(mac("m1")));
    // Unbinding empties the set but does not remove it, and the entity's identity_keys list is not
    // touched.
    EXPECT_TRUE(w.entity_keys.at(kCapOwnerA).empty());              // the emptied set stays
    EXPECT_EQ(w.entities.at(kCapOwnerA).identity_keys.size(), 2u);  // the list is left alone
    // An entity the world does not know leaves ownership as it was.
    w.unbind_identity_key(EntityId{9}, mac("m2"));  // nothing known: nothing changes
    EXPECT_EQ(w.key_owners.at(mac("m2")), kCapOwnerB);
}

/*
 * Tests how service reports become capabilities on an entity: `filter_capabilities` under the
 * installed service policy, then `ingest_support` joining or separating services, assigning ids,
 * emitting change notices and adding support edges. Each test starts from a world with two bare
 * entities and `next_id` at 1000, so the ids a test expects can be counted from there. The
 * `ingest` helper reports capabilities for entity E through one Mac key, and repeated calls with
 * the same observation replace that observation's earlier report. The policy is reset before and
 * after each test, so one test's policy does not carry into the next.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "core/policy/service_policy.hpp"
#include "core/world/capability_ingest.hpp"

using namespace karvo::core;

namespace {

// Both entities exist from `SetUp` on; only Other carries a per-entity policy override in the
// filtering test.
const EntityId E{1}, Other{2};
// Two observations let a test show support from one surviving after the other's report is
// withdrawn.
const ObservationId O1{100}, O2{101};

// With no service type given, the endpoint matches no denied type, as the "no type" fact in the
// filtering test shows.
EndpointFact endpoint_fact(std::string scheme, std::optional<std::uint16_t> port = std::nullopt,
                           std::string service_type = "", std::string host = "nas.local") {
    EndpointFact f;
    f.scheme = std::move(scheme);
    f.port = port;
    f.service_type = std::move(service_type);
    f.host = std::move(host);
    return f;
}

// Arguments are passed in the order `CapabilityFact` aggregate-initialises: key, name, endpoints,
// kind.
CapabilityFact service_fact(std::string key, CapabilityKind kind,
                            std::vector<EndpointFact> endpoints, std::string name = "svc") {
    return CapabilityFact{std::move(key), std::move(name), std::move(endpoints), kind};
}

// Puts a capability straight into the world with no support edges, as if another entity already
// owned it.
Capability held_by(EntityId entity, u128 id, std::string key, std::vector<std::string> identities) {
    Capability c;
    c.id = CapabilityId{id};
    c.entity_id = entity;
    c.natural_key = std::move(key);
    c.identities = std::move(identities);
    return c;
}

using Ids = std::vector<std::vector<std::string>>;

}  // namespace

class CapabilityIngest : public ::testing::Test {
  protected:
    // `SetUp` is also called by hand inside loops to give each table case a fresh world.
    void SetUp() override {
        reset_service_policy_for_tests();
        w = World{};
        // The first id handed out is 1000, so a first capability gets 1000 and its endpoints 1001
        // and 1002.
        w.next_id = 1000;
        // Entities are made by indexing the map and then setting the id, so `entities.at` and the
        // support checks find them.
        for (EntityId id : {E, Other}) w.entities[id].id = id;
    }
    void TearDown() override { reset_service_policy_for_tests(); }

    std::vector<WorldChange> ingest(ObservationId o, std::vector<CapabilityFact> caps,
                                    EntityId entity = E) {
        std::vector<WorldChange> changes;
        // One Mac key names the entity, unlike the address-only key in
        // `EdgesOfEntityAndAddresses`, under which the entity itself gets no support.
        const std::vector<IdentityKey> keys = {{KeyClass::Mac, "aa"}};
        ingest_support(w, entity, o, keys, {}, caps, changes);
        return changes;
    }
    // Identities of each capability of the entity, in id order.
    std::vector<std::vector<std::string>> identities(EntityId entity = E) const {
        std::vector<std::vector<std::string>> out;
        for (const auto& [id, c] : w.capabilities) {
            if (c.entity_id == entity) out.push_back(c.identities);
        }
        return out;
    }

    World w;
};

TEST_F(CapabilityIngest, DeniedOnlyServicesAreDropped) {
    // Ssh and smb are denied everywhere; the override entry for Other on ssh is what the final
    // check below relies on to keep "denied" for Other.
    install_service_policy({"_ssh._tcp", "_smb._tcp"}, {{Other, "_ssh._tcp", false}});
    const std::vector<CapabilityFact> facts = {
        service_fact("denied", CapabilityKind::RemoteShell,
                     {endpoint_fact("ssh", 22, "_ssh._tcp")}),
        service_fact("mixed", CapabilityKind::FileAccess,
                     {endpoint_fact("smb", std::nullopt, "_smb._tcp"),
                      endpoint_fact("http", 80, "_http._tcp")}),
        service_fact("no endpoints", CapabilityKind::Unknown, {}),
        service_fact("no type", CapabilityKind::Application, {endpoint_fact("http")}),
    };
    const std::vector<CapabilityFact> entry = {service_fact(
        "manual:x", CapabilityKind::RemoteShell, {endpoint_fact("ssh", 22, "_ssh._tcp")})};

    std::vector<std::string> kept;
    // "denied" goes because its only endpoint is a denied type; "mixed" stays because one endpoint
    // is allowed; facts with no endpoints or no type stay; the manual entry stays although it is
    // ssh, and comes last.
    for (const auto& c : filter_capabilities(E, facts, entry)) kept.push_back(c.natural_key);
    EXPECT_EQ(kept, (std::vector<std::string>{"mixed", "no endpoints", "no type", "manual:x"}));
    // A kept capability keeps its denied smb endpoint as well; only whole capabilities are
    // dropped.
    EXPECT_EQ(filter_capabilities(E, facts, entry)[0].endpoints.size(), 2u);
    // The entity's own override allows what the global set denies.
    EXPECT_EQ(filter_capabilities(Other, facts, {}).front().natural_key, "denied");
}

TEST_F(CapabilityIngest, ServicesJoinOrStayApart) {
    const auto http = [](std::optional<std::uint16_t> port) { return endpoint_fact("http", port); };
    struct Case {
        const char* name;
        CapabilityFact first, second;
        Ids want;
    };
    // Each case reports `first` from O1 and `second` from O2 on a fresh world, then lists each
    // capability's identities in id order.
    const std::vector<Case> cases = {
        {"natural keys differing in case and white space are one",
         service_fact("dnssd:NAS._http._tcp", CapabilityKind::Application, {http(80)}),
         service_fact("  dnssd:nas._http._tcp\t", CapabilityKind::Application, {http(80)}),
         {{"dnssd:nas._http._tcp"}}},
        {"DNS-SD and UPnP of one shape join (port 80 given or implied)",
         service_fact("dnssd:web", CapabilityKind::Application, {http(80)}),
         service_fact("upnp:web", CapabilityKind::Application, {http(std::nullopt)}),
         {{"dnssd:web", "upnp:web"}}},
        {"a second DNS-SD service never joins an all-DNS-SD capability",
         service_fact("dnssd:a", CapabilityKind::Application, {http(80)}),
         service_fact("dnssd:b", CapabilityKind::Application, {http(80)}),
         {{"dnssd:a"}, {"dnssd:b"}}},
        {"other kinds stay apart",
         service_fact("dnssd:web", CapabilityKind::Application, {http(80)}),
         service_fact("upnp:files", CapabilityKind::FileAccess, {http(80)}),
         {{"dnssd:web"}, {"upnp:files"}}},
        {"other paths stay apart",
         service_fact("dnssd:web", CapabilityKind::Application, {http(80)}),
         service_fact("upnp:web", CapabilityKind::Application, {[] {
                          auto e = endpoint_fact("http", 80);
                          e.path = "/admin";
                          return e;
                      }()}),
         {{"dnssd:web"}, {"upnp:web"}}},
        {"gateway, then its web page",
         service_fact("upnp:urn:InternetGatewayDevice:1", CapabilityKind::Administration,
                      {http(80)}),
         service_fact("dnssd:router", CapabilityKind::Application, {http(std::nullopt)}),
         {{"upnp:urn:internetgatewaydevice:1", "dnssd:router"}}},
        {"web page, then the gateway",
         service_fact("dnssd:router", CapabilityKind::Application, {http(80)}),
         service_fact("upnp:wanipconnection", CapabilityKind::Administration, {http(80)}),
         {{"dnssd:router", "upnp:wanipconnection"}}},
        {"a gateway never pairs with an ftp page",
         service_fact("upnp:internetgateway", CapabilityKind::Administration,
                      {endpoint_fact("ftp", 21)}),
         service_fact("dnssd:router", CapabilityKind::Application, {endpoint_fact("ftp", 21)}),
         {{"upnp:internetgateway"}, {"dnssd:router"}}},
    };
    for (const auto& c : cases) {
        SetUp();
        ingest(O1, {c.first});
        ingest(O2, {c.second});
        EXPECT_EQ(identities(), c.want) << c.name;
    }
    // The gateway pairing makes the joined capability an administration one.
    SetUp();
    // cases[6] reports the web page first, so the joined capability starts as Application and
    // takes Administration from the later gateway fact.
    ingest(O1, {cases[6].first});
    ingest(O2, {cases[6].second});
    EXPECT_EQ(w.capabilities.begin()->second.kind, CapabilityKind::Administration);
}

TEST_F(CapabilityIngest, TwoPartnersGiveANewCapability) {
    ingest(O1, {service_fact("dnssd:a", CapabilityKind::Application, {endpoint_fact("http", 80)}),
                service_fact("dnssd:b", CapabilityKind::Application, {endpoint_fact("http", 80)})});
    // upnp:web could pair with either dnssd:a or dnssd:b; with two candidates it joins neither and
    // becomes a third capability.
    ingest(O2, {service_fact("upnp:web", CapabilityKind::Application, {endpoint_fact("http")})});
    EXPECT_EQ(identities(), (Ids{{"dnssd:a"}, {"dnssd:b"}, {"upnp:web"}}));
}

TEST_F(CapabilityIngest, EndpointsAndNotices) {
    const std::vector<CapabilityFact> first = {service_fact(
        "dnssd:web", CapabilityKind::Unknown, {endpoint_fact("http", 80), endpoint_fact("http")})};
    auto changes = ingest(O1, first);
    // Matches `next_id` 1000 from `SetUp`: the capability takes 1000 before its endpoints.
    const CapabilityId id{1000};
    EXPECT_EQ(changes, std::vector{WorldChange::capability_upserted(id)});
    // Port 80 given and port left out are one shape but two endpoints.
    const auto& cap = w.capabilities.at(id);
    ASSERT_EQ(cap.endpoints.size(), 2u);
    EXPECT_EQ(cap.endpoints[0].id, EndpointId{1001});
    EXPECT_EQ(cap.endpoints[1].id, EndpointId{1002});
    EXPECT_EQ(w.support.size(), 4u);  // entity, capability, two endpoints

    // The same facts again: nothing to announce. A new locator and scope alone change nothing.
    EXPECT_TRUE(ingest(O1, first).empty());
    auto moved = first;
    // Only scope and locator differ, so no notice is expected, yet the stored scope still follows
    // the new report.
    moved[0].endpoints[0].scope = AddressScope::Vpn;
    moved[0].endpoints[0].locator = EndpointLocator::Ip;
    EXPECT_TRUE(ingest(O1, moved).empty());
    EXPECT_EQ(w.capabilities.at(id).endpoints[0].scope, AddressScope::Vpn);

    // A service type fills in once; a known kind replaces unknown.
    auto typed = first;
    typed[0].endpoints[0].service_type = "_http._tcp";
    typed[0].kind = CapabilityKind::Application;
    // Filling an empty service type and replacing an unknown kind yield a single upserted notice
    // for the capability.
    EXPECT_EQ(ingest(O1, typed), std::vector{WorldChange::capability_upserted(id)});
    EXPECT_EQ(w.capabilities.at(id).endpoints[0].service_type, "_http._tcp");
    EXPECT_EQ(w.capabilities.at(id).kind, CapabilityKind::Application);
}

TEST_F(CapabilityIngest, ServiceWithoutSupportDisappears) {
    const auto web =
        service_fact("dnssd:web", CapabilityKind::Application, {endpoint_fact("http", 80)});
    const auto ssh =
        service_fact("dnssd:ssh", CapabilityKind::RemoteShell, {endpoint_fact("ssh", 22)});
    ingest(O1, {web, ssh});
    ingest(O2, {ssh});  // a second observation also reports ssh
    // Web takes 1000 and its endpoint 1001, so ssh gets 1002.
    const CapabilityId web_id{1000}, ssh_id{1002};
    ASSERT_TRUE(w.capabilities.contains(web_id) && w.capabilities.contains(ssh_id));

    // O1 now reports nothing: web, backed only by O1, is removed with a presence notice followed
    // by the entity's notice, while ssh keeps O2's support.
    EXPECT_EQ(ingest(O1, {}), (std::vector{WorldChange::capability_presence(web_id),
                                           WorldChange::entity_upserted(E)}));
    EXPECT_FALSE(w.capabilities.contains(web_id));
    EXPECT_TRUE(w.capabilities.contains(ssh_id));
    // Endpoint 1001 belonged to web and loses its edge with it.
    EXPECT_FALSE(w.is_subject_supported(EndpointId{1001}));
    EXPECT_TRUE(w.is_subject_supported(ssh_id));
}

TEST_F(CapabilityIngest, ManualEntryClaimsItsCapability) {
    // Another entity's capability known only by the entry's identity moves over.
    w.capabilities[CapabilityId{5}] = held_by(Other, 5, "manual:p1", {"manual:p1"});
    w.capabilities.at(CapabilityId{5}).name = "old";
    // One that holds it among others only loses it.
    w.capabilities[CapabilityId{6}] = held_by(Other, 6, "manual:p2", {"upnp:x", "manual:p2"});
    // p1 moves to E whole; p2 is split off capability 6, which keeps its other identity, so E gets
    // a new capability for p2.
    const auto changes =
        ingest(O1, {service_fact("manual:p1", CapabilityKind::RemoteShell, {}, "Shell"),
                    service_fact("manual:p2", CapabilityKind::FileAccess, {}, "Files")});
    const auto& moved = w.capabilities.at(CapabilityId{5});
    EXPECT_EQ(moved.entity_id, E);
    EXPECT_EQ(moved.name, "Shell");
    EXPECT_EQ(moved.kind, CapabilityKind::RemoteShell);
    EXPECT_EQ(w.capabilities.at(CapabilityId{6}).identities, std::vector<std::string>{"upnp:x"});
    EXPECT_EQ(w.capabilities.at(CapabilityId{6}).entity_id, Other);
    // E now holds the moved capability 5 and the new 1000, in that id order.
    EXPECT_EQ(identities(), (Ids{{"manual:p1"}, {"manual:p2"}}));
    // Only capabilities that end up on E are announced; capability 6 losing p2 brings no notice
    // here.
    EXPECT_EQ(changes, (std::vector{WorldChange::capability_upserted(CapabilityId{5}),
                                    WorldChange::capability_upserted(CapabilityId{1000})}));
}

TEST_F(CapabilityIngest, EdgesOfEntityAndAddresses) {
    std::vector<WorldChange> changes;
    // One LAN address and one loopback address of unknown scope, each of which should give E a
    // locator edge.
    const std::vector<LocatorFact> locators = {{*parse_ip_addr("10.0.0.1"), AddressScope::Lan},
                                               {*parse_ip_addr("::1"), AddressScope::Unknown}};
    const std::vector<IdentityKey> address_only = {{KeyClass::Address, "10.0.0.1"}};
    // No capability facts, so only entity and locator edges are in play.
    ingest_support(w, E, O1, address_only, locators, {}, changes);
    EXPECT_FALSE(w.is_subject_supported(E));  // an address key alone names no entity
    EXPECT_TRUE(w.is_subject_supported(LocatorSubject{E, *parse_ip_addr("::1")}));
    EXPECT_FALSE(w.is_subject_supported(LocatorSubject{Other, *parse_ip_addr("::1")}));
    // An address not in the report has no edge even for the same entity.
    EXPECT_FALSE(w.is_subject_supported(LocatorSubject{E, *parse_ip_addr("10.0.0.2")}));
    // An edge counts whatever its observation's state.
    EXPECT_TRUE(w.is_subject_supported(LocatorSubject{E, *parse_ip_addr("10.0.0.1")}));
}

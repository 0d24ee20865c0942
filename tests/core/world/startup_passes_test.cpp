/*
 * Tests two startup passes over a World. reclassify_unknown_capabilities gives an Unknown
 * capability a kind only when its endpoints' service types settle on a single kind, and it leaves
 * the revision alone. startup_repair removes support edges to observations that no longer derive
 * their subject, drops capabilities left without backing, and bumps the revision once per run that
 * changes anything. A run with threaded jobs must match a sequential run.
 */
#include <gtest/gtest.h>

#include "tests/core/threaded_jobs.hpp"
#include "tests/core/world/world_builders.hpp"

namespace karvo::core {
namespace {

using namespace test;

// An http endpoint whose service type is set, which is the input reclassification reads.
Endpoint typed(u128 id, std::string service_type) {
    Endpoint e = endpoint(id, "http");
    e.service_type = std::move(service_type);
    return e;
}

TEST(StartupPasses, ReclassifyNeedsOneAgreedKind) {
    using K = CapabilityKind;
    struct Case {
        std::vector<std::string> types;
        K want;
    };
    // The third case shows that "_hap._tcp" and "_device-info._tcp" alone settle no kind, so in
    // the first case the printing types decide. In the second case, ipps and ssh disagree, and
    // with no endpoints nothing is decided.
    const std::vector<Case> cases = {
        {{"_hap._tcp", "_ipps._tcp", "_device-info._tcp", "_pdl-datastream._tcp"}, K::Printing},
        {{"_ipps._tcp", "_ssh._tcp"}, K::Unknown},
        {{"_hap._tcp", "_device-info._tcp"}, K::Unknown},
        {{}, K::Unknown},
    };
    for (const auto& c : cases) {
        World w;
        w.revision = 7;
        std::vector<Endpoint> endpoints;
        // Endpoint ids run from 20 upward, one per service type.
        for (const auto& t : c.types) endpoints.push_back(typed(endpoints.size() + 20, t));
        add_capability(w, 10, 1, {"x"}, K::Unknown, endpoints);
        // A known kind is never revisited.
        add_capability(w, 11, 1, {"y"}, K::Application, {typed(30, "_ssh._tcp")});
        // The return value is true exactly when capability 10 received a kind.
        EXPECT_EQ(w.reclassify_unknown_capabilities(), c.want != K::Unknown) << c.types.size();
        EXPECT_EQ(w.capabilities.at(CapabilityId{10}).kind, c.want);
        EXPECT_EQ(w.capabilities.at(CapabilityId{11}).kind, K::Application);
        // Reclassifying does not bump the revision.
        EXPECT_EQ(w.revision, 7u);
    }
}

// Writes observations and edges directly into the world, bypassing active_index, to set up states
// for repair.
class StartupRepair : public ::testing::Test {
  protected:
    void observe(u128 id, std::string source, std::vector<Attribute> payload) {
        Observation o;
        o.id = ObservationId{id};
        o.source = std::move(source);
        o.payload = std::move(payload);
        w.observations[o.id] = o;
    }
    void edge(SupportSubject subject, u128 observation) {
        w.support.insert({subject, ObservationId{observation}});
    }
    bool has(u128 capability) const { return w.capabilities.contains(CapabilityId{capability}); }
    World w;
};

// The test expects capability 10's identity, with "box", to match the payload's instance name "
// Box ". Capability 11 ("old") and its endpoint lose observation 100's backing and are dropped.
// Capabilities 13 and 15 are dropped too. Capabilities 12 and 14 stay, 14 through the manual
// observation 101. Edges naming a missing capability, an endpoint 22 that no capability holds, or
// a missing observation are left alone.
TEST_F(StartupRepair, DropsWhatObservationsNoLongerDerive) {
    observe(100, "mdns", {attr::DnsSd{"  Box ", "_ssh._tcp", "p", 22, {}}});
    observe(101, "manual", {});
    w.revision = 3;
    add_capability(w, 10, 1, {"dnssd:_ssh._tcp:box"});
    add_capability(w, 11, 1, {"dnssd:_http._tcp:old"}, CapabilityKind::Application,
                   {endpoint(21, "http")});
    add_capability(w, 12, 1, {"manual:6f9619ff-8b86-d011-b42d-00c04fc964ff"});
    add_capability(w, 13, 1, {"dnssd:_ftp._tcp:gone"});
    add_capability(w, 14, 1, {"dnssd:_vnc._tcp:kept"});
    add_capability(w, 15, 1, {});
    edge(CapabilityId{10}, 100);
    edge(CapabilityId{11}, 100);
    edge(EndpointId{21}, 100);
    edge(EndpointId{22}, 100);
    edge(CapabilityId{14}, 100);
    edge(CapabilityId{14}, 101);  // a manual observation's support is never judged
    edge(CapabilityId{15}, 100);
    edge(CapabilityId{16}, 100);  // missing capability
    edge(CapabilityId{10}, 999);  // missing observation

    World at_once = w;
    // One repair run that changes anything bumps the revision by exactly one (3 → 4).
    EXPECT_TRUE(w.startup_repair());
    EXPECT_EQ(w.revision, 4u);
    // Facts derived on threads of their own repair alike.
    EXPECT_TRUE(at_once.startup_repair(karvo::core::testing::on_threads));
    EXPECT_EQ(at_once.support, w.support);
    EXPECT_EQ(at_once.capabilities, w.capabilities);
    EXPECT_EQ(at_once.revision, w.revision);
    EXPECT_TRUE(has(10));
    EXPECT_FALSE(has(11));
    EXPECT_TRUE(has(12));
    EXPECT_FALSE(has(13));
    EXPECT_TRUE(has(14));
    EXPECT_FALSE(has(15));
    const std::set<SupportEdge> left = {
        {CapabilityId{10}, ObservationId{100}}, {EndpointId{22}, ObservationId{100}},
        {CapabilityId{14}, ObservationId{101}}, {CapabilityId{16}, ObservationId{100}},
        {CapabilityId{10}, ObservationId{999}},
    };
    EXPECT_EQ(w.support, left);

    // Nothing left to repair: no change, no revision.
    EXPECT_FALSE(w.startup_repair());
    EXPECT_EQ(w.revision, 4u);
}

TEST_F(StartupRepair, StaleEdgeAloneStillCounts) {
    observe(100, "mdns", {attr::DnsSd{"Box", "_ssh._tcp", "p", 22, {}}});
    // Observation 101 describes an instance "Other", which does not derive capability 10, so its
    // edge is stale.
    observe(101, "upnp", {attr::DnsSd{"Other", "_ssh._tcp", "p", 22, {}}});
    add_capability(w, 10, 1, {"dnssd:_ssh._tcp:box"});
    edge(CapabilityId{10}, 100);
    edge(CapabilityId{10}, 101);
    // Removing only a stale edge still counts as a change and bumps the revision from 0 to 1.
    // Observation 100 keeps the capability alive.
    EXPECT_TRUE(w.startup_repair());
    EXPECT_EQ(w.revision, 1u);
    EXPECT_TRUE(has(10));
    EXPECT_EQ(w.support.size(), 1u);
}

}  // namespace
}  // namespace karvo::core

/*
 * Checks choose_probe_jobs, which turns the capabilities of a World into probe jobs using the
 * service catalog read from the test database. Jobs are keyed "entity|scheme|port", with one job
 * per key and the method taken from the catalog's probe kind. The tests cover host choice, policy,
 * presence and hand-entered services. Reach records passed to choose decide whether a key is due
 * again after its last result.
 */
#include "src/discovery/probe_loop.hpp"

#include <gtest/gtest.h>

#include "tests/core/catalog/catalog_fixture.hpp"

namespace karvo {
namespace {

using core::Capability;
using core::CapabilityId;
using core::Endpoint;
using core::EntityId;

const core::Timestamp kProbeNow{1'700'000'000, 0};

class ChooseProbeJobs : public core::testing::CatalogTest {
  protected:
    // The catalog tables must exist before tests update rows in them and before choose reads them.
    void SetUp() override {
        CatalogTest::SetUp();
        set_up_catalog();
    }

    core::Entity& entity(std::uint64_t id, core::EntityKind kind = core::EntityKind::Device) {
        // operator[] creates the entry on first use, so calling entity twice with one id edits the
        // same entity.
        core::Entity& e = world.entities[EntityId{id}];
        e.id = EntityId{id};
        e.kind = kind;
        return e;
    }

    Capability& capability(std::uint64_t id, std::uint64_t entity_id,
                           std::vector<Endpoint> endpoints,
                           std::vector<std::string> identities = {}) {
        Capability& c = world.capabilities[CapabilityId{id}];
        c.id = CapabilityId{id};
        c.entity_id = EntityId{entity_id};
        c.endpoints = std::move(endpoints);
        c.identities = std::move(identities);
        return c;
    }

    std::vector<ProbeJob> choose(const std::map<std::string, core::ReachRecord>& records = {}) {
        // The catalog is read again on each call, so UPDATEs made earlier in a test take effect.
        return choose_probe_jobs(world, kProbeNow, read_probe_catalog(*db, endpoint_kinds(world)),
                                 records, core::HostContext{});
    }

    static Endpoint endpoint(std::string scheme, std::string type, std::string host,
                             std::optional<std::uint16_t> port,
                             std::optional<std::string> path = std::nullopt) {
        Endpoint e;
        e.scheme = std::move(scheme);
        e.service_type = std::move(type);
        e.host = std::move(host);
        e.port = port;
        e.path = std::move(path);
        return e;
    }

    core::World world;
};

std::vector<std::string> keys(const std::vector<ProbeJob>& jobs) {
    std::vector<std::string> out;
    for (const auto& job : jobs) out.push_back(job.key);
    return out;
}

TEST_F(ChooseProbeJobs, OneJobPerKeyByTheCatalogsProbeKind) {
    entity(1);
    // The endpoint without a port makes no job, and capability 11 repeats key 1|http|80, which
    // still yields only one job.
    capability(10, 1,
               {endpoint("http", "_http._tcp", "192.168.1.20", 80),
                endpoint("https", "_https._tcp", "192.168.1.20", 443),
                endpoint("http", "_http._tcp", "192.168.1.20", std::nullopt)});
    capability(11, 1, {endpoint("http", "_http._tcp", "192.168.1.20", 80)});
    const auto jobs = choose();
    EXPECT_EQ(keys(jobs), (std::vector<std::string>{"1|http|80", "1|https|443"}));
    // The catalog maps _http._tcp to an HTTP probe and _https._tcp to a TLS probe.
    EXPECT_EQ(jobs[0].method, ProbeMethod(probe_method::Kind{ProbeKind::Http}));
    EXPECT_EQ(jobs[1].method, ProbeMethod(probe_method::Kind{ProbeKind::Tls}));
    EXPECT_EQ(jobs[0].target, "192.168.1.20:80");
    // Not due again right after a reachable result.
    core::ReachRecord done;
    done.reachability = core::Reachability::Reachable;
    done.last_probe_at = kProbeNow;
    done.target = "192.168.1.20:80";
    // A reachable record for the same target, probed at kProbeNow, makes its key not due, which
    // leaves only the https job.
    EXPECT_EQ(keys(choose({{"1|http|80", done}})), std::vector<std::string>{"1|https|443"});
}

TEST_F(ChooseProbeJobs, HostChoicePrefersAPrivateIpv4ThenTheLastNameOrIpv6) {
    entity(1);
    capability(10, 1,
               {endpoint("ssh", "_ssh._tcp", "8.8.8.8", 22),
                endpoint("ssh", "_ssh._tcp", "192.168.1.20", 22)});
    entity(2);
    capability(
        20, 2,
        {endpoint("ssh", "_ssh._tcp", "nas.local", 22), endpoint("ssh", "_ssh._tcp", "fe80::1", 22),
         endpoint("ssh", "_ssh._tcp", "[fe80::2]", 22)});
    entity(3);
    capability(30, 3, {endpoint("ssh", "_ssh._tcp", "8.8.8.8", 22)});
    const auto jobs = choose();
    ASSERT_EQ(jobs.size(), 2u);
    EXPECT_EQ(jobs[0].host, "192.168.1.20");
    EXPECT_EQ(jobs[1].host, "fe80::1");
    // The IPv6 target is written as host:port without brackets.
    EXPECT_EQ(jobs[1].target, "fe80::1:22");
}

TEST_F(ChooseProbeJobs, PolicyPresenceAndProbeKindDecide) {
    exec("UPDATE service_catalog SET policy = 'ask' WHERE service_type = '_ssh._tcp'");
    exec("UPDATE service_catalog SET probe_kind = 'none' WHERE service_type = '_smb._tcp'");
    exec("UPDATE service_catalog SET probe_kind = 'smtp' WHERE service_type = '_https._tcp'");
    // Called after the catalog updates so that choose reads the changed policy.
    core::reset_service_policy_for_tests();
    entity(1);
    capability(10, 1,
               {endpoint("ssh", "_ssh._tcp", "10.0.0.1", 22),
                endpoint("smb", "_smb._tcp", "10.0.0.1", 445),
                endpoint("https", "_https._tcp", "10.0.0.1", 443)});
    entity(2).presence = core::Presence::Absent;
    capability(20, 2, {endpoint("http", "_http._tcp", "10.0.0.2", 80)});
    entity(3).forgotten = true;
    capability(30, 3, {endpoint("http", "_http._tcp", "10.0.0.3", 80)});
    entity(4);
    capability(40, 4, {endpoint("http", "_http._tcp", "10.0.0.4", 80)}).presence =
        core::Presence::Absent;
    capability(50, 9, {endpoint("http", "_http._tcp", "10.0.0.9", 80)});
    const auto jobs = choose();
    // Only the https endpoint remains: ssh is set to ask, smb has probe kind none, entity 2 is
    // absent, entity 3 is forgotten, capability 40 is absent, and capability 50 points at entity
    // 9, which does not exist.
    ASSERT_EQ(keys(jobs), std::vector<std::string>{"1|https|443"});
    // The 'smtp' probe kind is run as a plain TCP probe.
    EXPECT_EQ(jobs[0].method, ProbeMethod(probe_method::Kind{ProbeKind::Tcp}));
}

TEST_F(ChooseProbeJobs, HandEnteredServicesFetchTheirPageWhateverThePolicy) {
    exec("UPDATE service_catalog SET policy = 'deny'");
    core::reset_service_policy_for_tests();
    entity(1);
    capability(10, 1,
               {endpoint("https", "_https._tcp", "fe80::1", 8443),
                endpoint("smb", "_smb._tcp", "10.0.0.1", 445),
                endpoint("http", "_http._tcp", "10.0.0.1", 8080, "/admin")},
               {"manual:p1"});
    entity(2, core::EntityKind::Site);
    capability(20, 2, {endpoint("http", "_http._tcp", "example.lan", 80)}, {"manual:p2"});
    const auto jobs = choose();
    // There are three jobs for four endpoints, because the smb endpoint yields none.
    ASSERT_EQ(jobs.size(), 3u);
    // An IPv6 host is put in brackets in the URL, in the target and in the host.
    EXPECT_EQ(jobs[0].method, ProbeMethod(probe_method::Url{"https://[fe80::1]:8443/"}));
    EXPECT_EQ(jobs[0].target, "[fe80::1]:8443");
    EXPECT_EQ(jobs[0].host, "[fe80::1]");
    EXPECT_EQ(jobs[1].method, ProbeMethod(probe_method::Url{"http://10.0.0.1:8080/admin"}));
    // A site waits 600 s after a reachable result, a device 300 s.
    core::ReachRecord done;
    done.reachability = core::Reachability::Reachable;
    done.last_probe_at = kProbeNow.plus_seconds(-300);
    done.target = "example.lan:80";
    // The site's key, probed reachable 300 s ago, is not due yet; the device's key of the same age
    // is due, so all three jobs stay.
    EXPECT_EQ(choose({{"2|http|80", done}}).size(), 2u);
    done.target = "10.0.0.1:8080";
    EXPECT_EQ(choose({{"1|http|8080", done}}).size(), 3u);
}

}  // namespace
}  // namespace karvo

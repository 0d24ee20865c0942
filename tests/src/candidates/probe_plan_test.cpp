/*
 * Tests plan_probe_targets, which gathers LAN IPv4 hosts from neighbour observations, live LAN
 * locators of entities and routed addresses, then pairs each with every configured port except
 * endpoints already known from capabilities or already decided. add_neighbor and add_locator build
 * the world, and plan renders the targets as "address:port mac", with "-" for no MAC, at the fixed
 * time kPlanNow.
 */
#include "src/candidates/probe_plan.hpp"

#include <gtest/gtest.h>

#include "tests/core/world/world_builders.hpp"

using namespace karvo;
using namespace karvo::core::test;

namespace {

// A fixed "now" so locator expiry is judged the same on every run.
const core::Timestamp kPlanNow = core::Timestamp::from_seconds(1'800'000'000);
const std::vector<boost::asio::ip::address> kOwn = {boost::asio::ip::make_address("192.168.1.10")};

// Stores a "neighbor" observation whose payload holds one Mac and one Address per given text; the
// id must be unique or it replaces an earlier observation.
void add_neighbor(core::World& world, core::u128 id, const char* mac,
                  std::vector<const char*> addresses) {
    core::Observation o;
    o.id = core::ObservationId{id};
    o.source = "neighbor";
    o.payload.push_back(core::attr::Mac{mac});
    for (const char* a : addresses) o.payload.push_back(core::attr::Address{ip(a)});
    world.observations[o.id] = std::move(o);
}

void add_locator(core::Entity& entity, const char* address,
                 core::AddressScope scope = core::AddressScope::Lan) {
    // The locator stays valid until 600 seconds after kPlanNow.
    entity.locators.push_back({ip(address), scope, kPlanNow.plus_seconds(600)});
}

std::vector<std::string> target_texts(const std::vector<ProbeTarget>& targets) {
    std::vector<std::string> out;
    for (const ProbeTarget& t : targets) {
        out.push_back(core::ip_text(t.address) + ":" + std::to_string(t.port) + " " +
                      t.host_mac.value_or("-"));
    }
    return out;
}

std::vector<std::string> plan(const core::World& world, std::vector<std::uint16_t> ports,
                              const EndpointSet& decided = {},
                              const std::set<core::IpAddr>& routed = {}) {
    return target_texts(plan_probe_targets(world, kOwn, false, ports, decided, routed, kPlanNow));
}

TEST(ProbePlan, KnownThroughTheMacAtAnotherAddress) {
    core::World world;
    auto& nas = add_entity(world, 1, 0, {mac("aa:aa:aa:aa:aa:01")});
    add_locator(nas, "192.168.1.20");
    add_capability(world, 2, 1, {"ssh"}, core::CapabilityKind::RemoteShell,
                   {endpoint(3, "ssh", "nas.local", 22)});
    // The same device answers at a second address only the neighbour table shows.
    add_neighbor(world, 4, "aa:aa:aa:aa:aa:01", {"192.168.1.21"});
    EXPECT_EQ(plan(world, {22, 80}),
              (std::vector<std::string>{"192.168.1.20:80 aa:aa:aa:aa:aa:01",
                                        "192.168.1.21:80 aa:aa:aa:aa:aa:01"}));
}

TEST(ProbePlan, HostsInOrderAndOnlyLanIpv4) {
    core::World world;
    add_neighbor(world, 1, "m1", {"192.168.1.30", "fd00::5", "8.8.8.8", "192.168.1.10"});
    add_neighbor(world, 2, "m2", {"192.168.1.30"});  // a second MAC: no MAC on its targets
    add_neighbor(world, 3, "m3", {"10.0.0.2"});
    auto& tv = add_entity(world, 5, 0);
    add_locator(tv, "192.168.1.40", core::AddressScope::Vpn);  // not a "lan" locator
    const std::set<core::IpAddr> routed = {ip("10.9.0.5")};
    EXPECT_EQ(plan(world, {80}, {}, routed),
              (std::vector<std::string>{"10.0.0.2:80 m3", "10.9.0.5:80 -", "192.168.1.30:80 -"}));
}

TEST(ProbePlan, SkipsLiteralEndpointsAndDecidedOnes) {
    core::World world;
    add_neighbor(world, 1, "m1", {"192.168.1.50"});
    add_entity(world, 2, 0);
    add_capability(world, 3, 2, {"web"}, core::CapabilityKind::Application,
                   {endpoint(4, "http", "192.168.1.50", 8080)});
    const EndpointSet decided = {Endpoint{"192.168.1.50", 22}};
    // 8080 is skipped because a capability endpoint names that literal address and port, and 22
    // because it is in the decided set, leaving only port 80.
    EXPECT_EQ(plan(world, {22, 80, 8080}, decided),
              (std::vector<std::string>{"192.168.1.50:80 m1"}));
    // No ports or no hosts: nothing.
    EXPECT_TRUE(plan(world, {}).empty());
    EXPECT_TRUE(plan(core::World{}, {80}).empty());
}

TEST(ProbePlan, ForgottenEntitiesAndExpiredLocatorsDoNotCount) {
    core::World world;
    auto& gone = add_entity(world, 1, 0, {mac("aa:aa:aa:aa:aa:02")});
    gone.forgotten = true;
    add_locator(gone, "192.168.1.60");
    auto& old = add_entity(world, 2, 0);
    // This locator expires exactly at kPlanNow, which already counts as expired, so neither entity
    // adds a target.
    old.locators.push_back({ip("192.168.1.61"), core::AddressScope::Lan, kPlanNow});
    EXPECT_TRUE(plan(world, {80}).empty());
}

}  // namespace

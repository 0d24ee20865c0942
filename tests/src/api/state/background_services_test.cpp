#include "src/api/state/background_services.hpp"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "tests/core/world/world_builders.hpp"

using namespace karvo;
using nlohmann::json;

namespace {

// Declarations, not the whole core namespace: its json namespace would make `json` ambiguous
// in the files compiled after this one.
using core::CapabilityId;
using core::EntityId;
using core::Observation;
using core::ObservationId;
using core::PolicySnapshot;
using core::ServicePolicy;
using core::SupportEdge;
using core::Timestamp;
using core::u128;
using core::World;

constexpr std::int64_t kServicesNow = 1'700'000'000;

struct Announcement {
    u128 observation;
    std::vector<std::pair<std::string, std::string>> services;  // (instance, type)
    std::optional<std::int64_t> expires;                        // none: never
    bool retracted = false;
};

// Entity 1 (and 2 where named) supported by the given observations.
World world_of(const std::vector<Announcement>& announcements, u128 entity = 1) {
    World w;
    core::test::add_entity(w, entity);
    for (const Announcement& a : announcements) {
        Observation o;
        o.id = ObservationId{a.observation};
        o.source = "mdns";
        for (const auto& [instance, type] : a.services)
            o.payload.push_back(core::attr::DnsSd{instance, type, "box.local", 80, {}});
        if (a.expires) o.expires_at = Timestamp::from_seconds(*a.expires);
        if (a.retracted) o.retracted_at = Timestamp::from_seconds(kServicesNow - 10);
        w.observations[o.id] = o;
        w.support.insert(SupportEdge{EntityId{entity}, o.id});
    }
    return w;
}

PolicySnapshot policies() {
    PolicySnapshot p;
    p.type_policies = {{"_foo._tcp", ServicePolicy::Deny},
                       {"_bar._tcp", ServicePolicy::Deny},
                       {"_http._tcp", ServicePolicy::Allow},
                       {"_ipp._tcp", ServicePolicy::Ask}};
    p.override_policies[{"2", "_bar._tcp"}] = ServicePolicy::Allow;
    return p;
}

json entries_of(const World& w, u128 entity = 1) {
    auto all = background_services(w, policies(), Timestamp::from_seconds(kServicesNow));
    const auto found = all.find(EntityId{entity});
    return found == all.end() ? json() : found->second;
}

}  // namespace

TEST(BackgroundServices, CurrentAndTotalInstancesOfOneDeniedType) {
    // Two live observations announce the same instance; an expired one a second instance.
    const World w = world_of({
        {10, {{"Printer", "_Foo._tcp"}}, kServicesNow + 60},
        {11, {{"Printer", "_foo._tcp"}}, std::nullopt},
        {12, {{"Scanner", "_Foo._tcp"}}, kServicesNow - 1},
    });
    EXPECT_EQ(entries_of(w), json::parse(R"([{"current":1,"policy":"deny",)"
                                         R"("service_type":"_foo._tcp","total":2}])"));
}

TEST(BackgroundServices, OnlyDeniedTypesOnEntitySupport) {
    World w = world_of({
        // Allowed and undecided types give nothing; types are listed in byte order.
        {10, {{"web", "_http._tcp"}, {"print", "_ipp._tcp"}, {"b", "_bar._tcp"}}, std::nullopt},
        // A retracted observation still supporting the entity counts only towards the total;
        // an expiry equal to now is over.
        {11, {{"a", "_foo._tcp"}}, std::nullopt, true},
        {12, {{"c", "_FOO._tcp"}}, kServicesNow},
    });
    // An edge to a capability is not the entity's.
    Observation other;
    other.id = ObservationId{13};
    other.payload.push_back(core::attr::DnsSd{"x", "_foo._tcp", "h", 1, {}});
    w.observations[other.id] = other;
    w.support.insert(SupportEdge{CapabilityId{99}, other.id});
    // An edge naming a missing observation is skipped.
    w.support.insert(SupportEdge{EntityId{1}, ObservationId{50}});

    EXPECT_EQ(entries_of(w), json::parse(R"([
        {"current":1,"policy":"deny","service_type":"_bar._tcp","total":1},
        {"current":0,"policy":"deny","service_type":"_foo._tcp","total":2}])"));

    // The device's own "allow" lifts the type's deny for it alone.
    const World device2 = world_of({{10, {{"b", "_bar._tcp"}}, std::nullopt}}, 2);
    EXPECT_TRUE(entries_of(device2, 2).is_null());
}

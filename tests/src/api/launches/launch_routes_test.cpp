#include "src/api/launches/launch_routes.hpp"

#include <gtest/gtest.h>

#include "tests/src/api/manual/route_fixture.hpp"

using namespace karvo;

namespace {

constexpr const char* kLaunches = "/api/launches";

core::Endpoint launch_endpoint(std::uint64_t id, const char* scheme, const char* service_type) {
    core::Endpoint e;
    e.id = core::EndpointId(id);
    e.scheme = scheme;
    e.service_type = service_type;
    e.host = "10.0.0.1";
    e.locator = core::EndpointLocator::Ip;
    return e;
}

void add_launch_capability(core::World& world, std::uint64_t id, std::uint64_t entity,
                           std::vector<core::Endpoint> endpoints,
                           std::vector<std::string> identities = {}) {
    core::Capability c;
    c.id = core::CapabilityId(id);
    c.entity_id = core::EntityId(entity);
    // Each endpoint is stamped with the owning capability's id before being moved in, so the
    // endpoints point back at their capability.
    for (auto& e : endpoints) e.capability_id = c.id;
    c.endpoints = std::move(endpoints);
    c.identities = std::move(identities);
    world.capabilities.emplace(c.id, std::move(c));
}

}  // namespace

class LaunchRoutes : public karvo::testing::WorldRouteTest {
  protected:
    void SetUp() override {
        WorldRouteTest::SetUp();
        core::World world;
        add_launch_capability(
            world, 10, 1,
            {launch_endpoint(101, "ssh", "_ssh._tcp"), launch_endpoint(102, "http", "_http._tcp")});
        add_launch_capability(
            world, 11, 1,
            {launch_endpoint(111, "ipp", "_ipp._tcp"), launch_endpoint(112, "http", "_http._tcp")});
        add_launch_capability(world, 20, 2, {launch_endpoint(201, "ipp", "_ipp._tcp")});
        add_launch_capability(world, 30, 3, {launch_endpoint(301, "airplay", "_airplay._tcp")},
                              {"manual:p"});
        add_launch_capability(world, 31, 3, {launch_endpoint(311, "airplay", "_airplay._tcp")});
        // Capabilities 40 and 41 have no endpoints, and 41 alone carries a manual identity. That
        // identity lets 41 past the gate, so the actor sees it and answers nothing.
        add_launch_capability(world, 40, 4, {});
        add_launch_capability(world, 41, 4, {}, {"manual:q"});
        add_launch_capability(world, 50, 5, {launch_endpoint(501, "http", "_http._tcp")});
        start_actor(std::move(world));
        // The scripted reply refuses capability 41 and any https request. Otherwise it echoes the
        // requested scheme, or http when none was asked, into a URL on 10.0.0.1. A null reply is
        // what the route answers as 404 no endpoint.
        actor->answer_launches(
            [](const WorldMessage::RecordLaunch& l) -> std::optional<LaunchReply> {
                if (l.capability == core::CapabilityId(41) || l.scheme == "https") {
                    return std::nullopt;
                }
                const std::string scheme = l.scheme.value_or("http");
                return LaunchReply{scheme + "://10.0.0.1/", scheme};
            });
        // Device 5 may not open web pages.
        std::lock_guard guard(state.catalog_db->lock);
        // The lock is held for the insert and released when SetUp returns. The override denies
        // _http._tcp for entity 5 only, so capability 50 is refused while http passes for the
        // others.
        ASSERT_TRUE(state.catalog_db->connection.exec(
            "INSERT INTO service_override (entity_id, service_type, policy) "
            "VALUES ('5', '_http._tcp', 'deny')"));
    }

    HandlerMap handlers;
};

TEST_F(LaunchRoutes, PolicyGateAndAnswers) {
    add_launch_routes(handlers, state);
    ASSERT_TRUE(build_router(handlers));
    const std::string refused = R"({"error":"策略未允许打开"})";
    const std::string no_endpoint = R"({"error":"no endpoint"})";
    // Each body expects an exact status and body. "+10" shows that a leading plus is accepted in a
    // string id. The extra field is ignored, and a null scheme is treated like an absent one.
    const struct {
        const char* body;
        std::uint16_t status;
        std::string answer;
    } cases[] = {
        // The endpoint the world would choose decides the policy: http over ssh and ipp.
        {R"({"capability_id":"10"})", 200, R"({"scheme":"http","url":"http://10.0.0.1/"})"},
        {R"({"capability_id":"11","extra":true})", 200,
         R"({"scheme":"http","url":"http://10.0.0.1/"})"},
        {R"({"capability_id":"+10","scheme":"ssh"})", 200,
         R"({"scheme":"ssh","url":"ssh://10.0.0.1/"})"},
        {R"({"capability_id":"11","scheme":"ipp"})", 403, refused},
        // The body's scheme is tested exactly, also when empty or on no endpoint.
        {R"({"capability_id":"10","scheme":""})", 403, refused},
        {R"({"capability_id":"10","scheme":"https"})", 404, no_endpoint},
        {R"({"capability_id":"10","scheme":null})", 200,
         R"({"scheme":"http","url":"http://10.0.0.1/"})"},
        {R"({"capability_id":"20"})", 403, refused},
        {R"({"capability_id":"31"})", 403, refused},
        {R"({"capability_id":"50"})", 403, refused},
        {R"({"capability_id":"40"})", 403, refused},
        {R"({"capability_id":"999"})", 403, refused},
        // Manual entries pass whatever the policy; without an endpoint there is nothing to open.
        {R"({"capability_id":"30"})", 200, R"({"scheme":"http","url":"http://10.0.0.1/"})"},
        {R"({"capability_id":"41"})", 404, no_endpoint},
    };
    for (const auto& c : cases) {
        const Response r = post(handlers, kLaunches, c.body);
        EXPECT_EQ(r.status, c.status) << c.body;
        EXPECT_EQ(r.body, c.answer) << c.body;
    }
    // Refusals never reach the actor; the scheme goes as received.
    using Launch = std::pair<core::CapabilityId, std::optional<std::string>>;
    // Only the seven requests that passed the gate reach the actor, in posting order. "+10"
    // arrives as capability 10, and the https request is recorded although the fake answers
    // nothing for it.
    const std::vector<Launch> want{
        {core::CapabilityId(10), std::nullopt}, {core::CapabilityId(11), std::nullopt},
        {core::CapabilityId(10), "ssh"},        {core::CapabilityId(10), "https"},
        {core::CapabilityId(10), std::nullopt}, {core::CapabilityId(30), std::nullopt},
        {core::CapabilityId(41), std::nullopt},
    };
    EXPECT_EQ(actor->launches(), want);
}

TEST_F(LaunchRoutes, BadIdsAndBodies) {
    add_launch_routes(handlers, state);
    // Each id is refused with 400: empty, a lone sign, negative, trailing letters, a leading
    // space, and one past the 128-bit maximum.
    for (const char* id : {"", "+", "-1", "1a", " 1", "340282366920938463463374607431768211456"}) {
        const Response r =
            post(handlers, kLaunches, std::string(R"({"capability_id":")") + id + R"("})");
        EXPECT_EQ(r.status, 400) << id;
        EXPECT_EQ(r.body, R"({"error":"bad id"})") << id;
    }
    // A number where a string id is expected and a missing capability_id give 422, while an empty
    // body gives 400. None of them reaches the actor.
    EXPECT_EQ(post(handlers, kLaunches, R"({"capability_id":10})").status, 422);
    EXPECT_EQ(post(handlers, kLaunches, R"({"scheme":"http"})").status, 422);
    EXPECT_EQ(post(handlers, kLaunches, "").status, 400);
    EXPECT_TRUE(actor->launches().empty());
}

TEST_F(LaunchRoutes, StoppedActor) {
    // A reply dropped unanswered: nothing to open.
    actor->drop_replies();
    add_launch_routes(handlers, state);
    // A dropped reply yields the same no-endpoint body as a launch the fake refuses.
    EXPECT_EQ(post(handlers, kLaunches, R"({"capability_id":"10"})").body,
              R"({"error":"no endpoint"})");

    HandlerMap closed;
    // A copy of the state whose world channel has no receiver. The route answers it with 503
    // stopped rather than with the no-endpoint answer above.
    AppState gone = state;
    gone.world_tx = closed_channel();
    add_launch_routes(closed, gone);
    const Response r = post(closed, kLaunches, R"({"capability_id":"10"})");
    EXPECT_EQ(r.status, 503);
    EXPECT_EQ(r.body, R"({"error":"stopped"})");
}

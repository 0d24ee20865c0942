/*
 * Exercises the control HTTP routes end to end without a server: each test prepares app state in a
 * temporary directory, publishes a hand-built world snapshot whose renderer capability points at a
 * fake device, and runs the bound handlers as coroutines on a private io_context. The fixture
 * binds the route map once per test, so grants, action permits and the fault memo carry over from
 * one call to the next. Client authorization is steered by rewriting
 * control_state->client_networks between calls. TearDown clears the service catalog and policy
 * through their test reset hooks. Two standalone tests cover report caching by time and the audit
 * line format.
 */
#include "src/control/control_routes.hpp"

#include <gtest/gtest.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/use_future.hpp>

#include "core/policy/service_catalog.hpp"
#include "core/policy/service_policy.hpp"
#include "src/app/start_up.hpp"
#include "src/control/control_access.hpp"
#include "src/control/control_session.hpp"
#include "tests/core/world/world_builders.hpp"
#include "tests/src/control/fake_printer.hpp"
#include "tests/src/control/fake_renderer.hpp"
#include "tests/src/fetch/run_async.hpp"
#include "tests/support/temp_dir.hpp"

using namespace karvo;
using namespace karvo::core::test;
using karvo::testing::FakePrinter;
using karvo::testing::FakeRenderer;
using karvo::testing::RendererModel;

namespace {

// The pattern string serves as both the request path and the handler map key. Placeholders are
// never filled in; id and action reach the handler only through request.params.
constexpr const char* kControl = "/api/capabilities/{id}/control";
constexpr const char* kGrant = "/api/capabilities/{id}/control/grant";
constexpr const char* kAction = "/api/capabilities/{id}/actions/{action}";
// Revision carried by every blocked state whatever its content; control_state_test checks that
// build_control_state yields this same value.
constexpr const char* kBlocked = "cbaedc7509e952fe549b024a64290caf75d76ca54cbb351b0e7c6a499b545cd3";

class ControlRoutes : public ::testing::Test {
  protected:
    void SetUp() override {
        auto prepared = prepare_start(dir.path());
        ASSERT_TRUE(prepared) << prepared.error();
        // prepared_ stays alive for the whole test while state holds a copy of its AppState.
        prepared_.emplace(std::move(*prepared));
        state = prepared_->state;
        state.fetch_ctx.allow_loopback = true;
    }
    void TearDown() override {
        core::reset_service_catalog_for_tests();
        core::reset_service_policy_for_tests();
    }

    // Renderer capability 2 of entity 1 announced at `location`, plus capability 3 that is
    // absent and capability 4 without any announcement.
    void publish_renderer(const std::string& location) {
        // Only capability 2 is reachable. The single SSDP observation carries uuid:renderer-1,
        // which matches entity 1's udn, and that is how capability 2 gets `location`. Entity 5 has
        // no observation, so capability 4 reports no usable endpoint. Capability 6 is http:admin,
        // which is not a renderer type, so the GET test expects 404 for it.
        core::World world;
        add_entity(world, 1, 0, {udn("renderer-1")});
        add_capability(world, 2, 1, {"upnp-device:urn:x:device:mediarenderer:1"});
        add_capability(world, 3, 1, {"upnp-device:urn:x:device:mediarenderer:2"}).presence =
            core::Presence::Absent;
        add_entity(world, 5, 0, {udn("lonely")});
        add_capability(world, 4, 5, {"upnp-device:urn:x:device:mediarenderer:1"});
        add_capability(world, 6, 1, {"http:admin"});
        core::Observation o;
        o.id = core::ObservationId{10};
        o.payload = {core::attr::Ssdp{"uuid:renderer-1", std::nullopt,
                                      "urn:x:device:MediaRenderer:1", location}};
        world.observations[o.id] = o;
        publish(std::move(world));
    }
    // Publishing again replaces the snapshot the handlers read; GetStates relies on this to
    // repoint capability 2 at a dead port.
    void publish(core::World world) {
        world_ = world;
        state.snapshot_slot->publish(
            std::make_shared<const WorldSnapshot>(WorldSnapshot{std::move(world), {}}));
    }

    // Builds a request with the id param always set and the action param only when non-empty. The
    // peer defaults to loopback. Each call runs a fresh io_context to completion and then blocks
    // on the future, so an exception from the handler is rethrown by get(), and at() throws if the
    // route is not registered.
    Response call(const std::string& method, const std::string& pattern, std::string id,
                  std::string body = "", std::string action = "", std::string peer = "127.0.0.1") {
        // Bound lazily on the first call and reused afterwards, so later calls share the handler
        // map built over the same state.
        if (!handlers_) handlers_ = std::make_unique<HandlerMap>(bind());
        Request request;
        request.method = method;
        request.path = pattern;
        request.body = std::move(body);
        request.peer.ip = std::move(peer);
        request.params.emplace_back("id", std::move(id));
        if (!action.empty()) request.params.emplace_back("action", std::move(action));
        boost::asio::io_context io;
        auto answer = boost::asio::co_spawn(io, handlers_->at({method, pattern}).handler(request),
                                            boost::asio::use_future);
        io.run();
        return answer.get();
    }
    HandlerMap bind() {
        HandlerMap handlers;
        add_control_routes(handlers, state);
        return handlers;
    }
    JsonValue json(const Response& r) { return JsonValue::parse(r.body); }
    // Action bodies must echo this value as expected_revision, or the request is rejected as
    // stale.
    std::string revision_of(const std::string& id) {
        return json(call("GET", kControl, id))["state_revision"].get<std::string>();
    }

    karvo::testing::TempDir dir;
    AppState state;
    core::World world_;

  private:
    std::optional<PreparedStart> prepared_;
    std::unique_ptr<HandlerMap> handlers_;
};

TEST_F(ControlRoutes, SessionFollowsTheAllowList) {
    // Binds its own map instead of using call, because the session route takes no id parameter.
    HandlerMap handlers = bind();
    auto session = [&](std::string peer) {
        Request request;
        request.peer.ip = std::move(peer);
        boost::asio::io_context io;
        auto answer =
            boost::asio::co_spawn(io, handlers.at({"GET", "/api/control/session"}).handler(request),
                                  boost::asio::use_future);
        io.run();
        return answer.get().body;
    };
    EXPECT_EQ(session("127.0.0.1"), "{\"authorized\":true}");
    state.control_state->client_networks = parse_control_clients("10.77.0.0/24").networks;
    EXPECT_EQ(session("127.0.0.1"), "{\"authorized\":false}");
    EXPECT_EQ(session("10.77.0.9"), "{\"authorized\":true}");
    EXPECT_EQ(session("::ffff:10.77.0.9"), "{\"authorized\":true}");
    EXPECT_EQ(session(""), "{\"authorized\":false}");
    state.control_state->client_networks = parse_control_clients("::/0").networks;
    EXPECT_EQ(session("::ffff:10.77.0.9"), "{\"authorized\":false}");
    EXPECT_EQ(session("fd00::1"), "{\"authorized\":true}");
}

TEST_F(ControlRoutes, GetStates) {
    FakeRenderer renderer;
    publish_renderer(renderer.location());
    // "abc" is not a number, 99 does not exist, and 6 exists but is not a renderer. All three get
    // the same 404 body.
    for (const std::string id : {"abc", "99", "6"}) {
        const Response r = call("GET", kControl, id);
        EXPECT_EQ(r.status, 404) << id;
        EXPECT_EQ(
            r.body,
            "{\"error\":\"not_controllable\",\"message\":\"no such controllable capability\"}");
    }
    EXPECT_EQ(call("GET", kControl, "3").body,
              "{\"error\":\"endpoint_unreachable\",\"message\":\"capability is absent\"}");
    EXPECT_EQ(call("GET", kControl, "4").body,
              "{\"error\":\"endpoint_unreachable\",\"message\":\"no usable endpoint\"}");

    // A ready state serializes with capability_id, adapter and state_revision leading, in that
    // order.
    const Response ready = call("GET", kControl, "2");
    ASSERT_EQ(ready.status, 200);
    EXPECT_TRUE(ready.body.starts_with(
        "{\"capability_id\":\"2\",\"adapter\":\"upnp-av\",\"state_revision\":\""));
    EXPECT_EQ(json(ready)["status"], "ready");

    EXPECT_EQ(json(call("GET", kControl, "2", "", "", "192.168.9.9"))["status"], "ready");
    state.control_state->client_networks = parse_control_clients("10.0.0.0/8").networks;
    const Response refused = call("GET", kControl, "2");
    EXPECT_EQ(json(refused)["status"], "unauthorized");
    EXPECT_EQ(json(refused)["readiness"]["authorized"], false);
    EXPECT_TRUE(json(refused)["actions"].empty());
    // Reopened to every IPv4 client so the remaining loopback calls are authorized.
    state.control_state->client_networks = parse_control_clients("0.0.0.0/0").networks;

    // A renderer that does not answer.
    publish_renderer("http://127.0.0.1:1/desc.xml");
    // Port 1 on loopback does not answer, so the capability stays authorized but
    // readiness.reachable becomes false.
    const JsonValue unreachable = json(call("GET", kControl, "2"));
    EXPECT_EQ(unreachable["status"], "unreachable");
    EXPECT_EQ(unreachable["readiness"]["authorized"], true);
    EXPECT_EQ(unreachable["readiness"]["reachable"], false);
}

TEST_F(ControlRoutes, GrantAndRevoke) {
    FakeRenderer renderer;
    publish_renderer(renderer.location());
    state.control_state->client_networks = parse_control_clients("10.0.0.0/8").networks;
    // The body "not json" still yields 403, so the client check runs before the body is parsed.
    const Response outside = call("PUT", kGrant, "2", "not json", "", "192.168.1.1");
    EXPECT_EQ(outside.status, 403);
    EXPECT_EQ(json(outside)["message"], "this client may not grant control");
    state.control_state->client_networks = parse_control_clients("0.0.0.0/0").networks;
    // A 5000-byte body is refused for its size before any parsing.
    EXPECT_EQ(json(call("PUT", kGrant, "2", std::string(5000, ' ')))["message"], "body too large");
    // An empty body, an object without granted, a non-bool granted and an array all get the same
    // message.
    for (const std::string body : {"", "{}", "{\"granted\":1}", "[true]"}) {
        EXPECT_EQ(json(call("PUT", kGrant, "2", body))["message"], "expected {\"granted\": bool}");
    }
    // A well-formed body for an unknown id answers 404.
    EXPECT_EQ(call("PUT", kGrant, "abc", "{\"granted\":false}").status, 404);

    ::testing::internal::CaptureStdout();
    const Response revoked =
        call("PUT", kGrant, "2", "{\"granted\":false,\"x\":1}", "", "::ffff:10.0.0.7");
    const std::string audit = ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(revoked.body, "{\"granted\":false}");
    EXPECT_TRUE(
        audit.starts_with("control audit capability=2 entity=1 adapter=upnp-av action=revoke at="))
        << audit;
    EXPECT_TRUE(audit.ends_with(" result=ok error=-\n")) << audit;
    {
        // The revocation is persisted as a row in control_blocks. The test takes db.lock before
        // touching the connection.
        auto& db = *state.control_state->control_db;
        std::scoped_lock lock(db.lock);
        auto stmt = db.connection.prepare("SELECT key, adapter, blocked_by FROM control_blocks");
        ASSERT_TRUE(stmt);
        ASSERT_TRUE(*stmt->step());
    }
    // A blocked capability reports not_granted with the fixed kBlocked revision, and actions are
    // refused as unauthorized.
    const JsonValue blocked = json(call("GET", kControl, "2"));
    EXPECT_EQ(blocked["status"], "not_granted");
    EXPECT_EQ(blocked["state_revision"], kBlocked);
    EXPECT_EQ(call("POST", kAction, "2", "", "media.play").body,
              "{\"error\":\"unauthorized\",\"message\":\"control is not granted for this "
              "capability\"}");

    // Granting twice succeeds both times with the same body.
    EXPECT_EQ(call("PUT", kGrant, "2", "{\"granted\":true}").body, "{\"granted\":true}");
    EXPECT_EQ(call("PUT", kGrant, "2", "{\"granted\":true}").body, "{\"granted\":true}");
    EXPECT_EQ(json(call("GET", kControl, "2"))["status"], "ready");

    // A failed statement answers 500 and changes nothing; a failed look-up blocks.
    {
        // With the table gone, the revoke statement fails and logs to stderr. The GET's block
        // look-up then fails as well, so the capability reads not_granted instead of ready.
        auto& db = *state.control_state->control_db;
        std::scoped_lock lock(db.lock);
        ASSERT_TRUE(db.connection.exec("DROP TABLE control_blocks"));
    }
    ::testing::internal::CaptureStderr();
    const Response failed = call("PUT", kGrant, "2", "{\"granted\":false}");
    const std::string error_line = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(failed.status, 500);
    EXPECT_EQ(failed.body, "{\"error\":\"storage\"}");
    EXPECT_TRUE(error_line.starts_with("control grant: ")) << error_line;
    EXPECT_EQ(json(call("GET", kControl, "2"))["status"], "not_granted");
}

// Each case below passes every check before the one it targets, so its message shows which step
// rejected it. The order runs: body size, body shape, capability id, presence, endpoint, published
// action, parameters, and finally the revision.
TEST_F(ControlRoutes, ActionStepsInOrder) {
    FakeRenderer renderer;
    renderer.change([](RendererModel& m) {
        m.transport_state = "PLAYING";
        m.actions_list = "Play,Stop,Pause,SetAVTransportURI";
    });
    publish_renderer(renderer.location());
    const std::string revision = revision_of("2");
    auto body = [&](const std::string& parameters) {
        return "{\"expected_revision\":\"" + revision + "\",\"parameters\":" + parameters + "}";
    };
    struct Case {
        std::string name;
        std::string id;
        std::string action;
        std::string body;
        int status;
        std::string message;
    };
    // 16385 bytes is over the action body limit. "not published" carries a valid body, so only the
    // action name fails. The volume value 101 lies beyond the 0–100 range, and "50" as a string is
    // not an integer. The last case is a published action with an empty body, and it fails only
    // because expected_revision is missing.
    const Case cases[] = {
        {"too large", "2", "media.stop", std::string(16385, ' '), 400, "body too large"},
        {"trailing text", "2", "media.stop", "{} x", 400, "body is not a valid action request"},
        {"duplicate key", "2", "media.stop", "{\"parameters\":{\"a\":1,\"a\":2}}", 400,
         "body is not a valid action request"},
        {"wrong type", "2", "media.stop", "{\"confirmed\":1}", 400,
         "body is not a valid action request"},
        {"unknown id", "abc", "media.stop", "", 404, "no such controllable capability"},
        {"absent", "3", "media.stop", "", 502, "capability is absent"},
        {"no endpoint", "4", "media.stop", "", 502, "no usable endpoint"},
        {"not published", "2", "media.fly", body("{}"), 409, "action is not published"},
        {"unknown parameter", "2", "media.set_volume", body("{\"volume\":5,\"balance\":1}"), 400,
         "unknown parameter"},
        {"out of range", "2", "media.set_volume", body("{\"volume\":101}"), 400, "out of range"},
        {"text volume", "2", "media.set_volume", body("{\"volume\":\"50\"}"), 400,
         "expected an integer"},
        {"missing mute", "2", "media.mute", body("{}"), 400, "missing parameter"},
        {"unknown choice", "2", "media.select_source", body("{\"source\":\"zz\"}"), 400,
         "unknown choice"},
        {"no revision", "2", "media.stop", "", 409, "state changed; refresh first"},
    };
    for (const Case& c : cases) {
        const Response r = call("POST", kAction, c.id, c.body, c.action);
        EXPECT_EQ(r.status, c.status) << c.name;
        EXPECT_EQ(json(r)["message"], c.message) << c.name;
    }
    // None of the rejected requests reached the device; it is still PLAYING.
    EXPECT_EQ(renderer.state().transport_state, "PLAYING");

    // A stale revision answers 409 with the current state embedded. That state's revision equals
    // the one fetched earlier, so a client can retry using the response alone.
    const Response stale =
        call("POST", kAction, "2", "{\"expected_revision\":\"x\"}", "media.stop");
    EXPECT_EQ(stale.status, 409);
    EXPECT_TRUE(
        stale.body.starts_with("{\"error\":\"stale_state\",\"message\":\"state changed; "
                               "refresh first\",\"state\":{\"actions\":["))
        << stale.body;
    EXPECT_EQ(json(stale)["state"]["state_revision"], revision);

    ::testing::internal::CaptureStdout();
    // A valid set_volume to 7 is audited, changes the fake device, and returns the refreshed state
    // showing volume 7.
    const Response done = call("POST", kAction, "2", body("{\"volume\":7}"), "media.set_volume");
    const std::string audit = ::testing::internal::GetCapturedStdout();
    ASSERT_EQ(done.status, 200) << done.body;
    EXPECT_TRUE(done.body.starts_with("{\"result\":\"ok\",\"state\":{\"actions\":")) << done.body;
    EXPECT_EQ(json(done)["state"]["summary"]["volume"], 7);
    EXPECT_EQ(renderer.state().volume, 7);
    EXPECT_NE(audit.find("action=media.set_volume at="), std::string::npos) << audit;
    EXPECT_NE(audit.find("result=ok error=-"), std::string::npos);

    // The client outside the list is refused after the gate.
    state.control_state->client_networks = {};
    EXPECT_EQ(json(call("POST", kAction, "2", "", "media.stop"))["message"],
              "this client may not control devices");
}

TEST_F(ControlRoutes, OneActionAtATimeAndFaultMemo) {
    FakeRenderer renderer;
    renderer.change([](RendererModel& m) { m.transport_state = "PLAYING"; });
    publish_renderer(renderer.location());
    const std::string revision = revision_of("2");
    {
        // A permit for capability 2 is pre-seeded as taken, under action_locks_lock, to stand in
        // for an action that is still running. The busy request gets 409 and writes no audit line.
        std::scoped_lock lock(state.control_state->action_locks_lock);
        auto& permit = state.control_state->action_locks[core::CapabilityId{2}];
        permit = std::make_shared<ActionPermit>();
        permit->taken = true;
    }
    ::testing::internal::CaptureStdout();
    const Response busy = call("POST", kAction, "2", "", "media.stop");
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(busy.status, 409);
    EXPECT_EQ(json(busy)["message"], "another action is still running");
    // The permit is released directly so the next action can take it.
    state.control_state->action_locks[core::CapabilityId{2}]->taken = false;

    // From here the fake device answers Stop with fault 701 and handles other actions normally.
    renderer.change([](RendererModel& m) {
        m.fault = 701;
        m.fault_only = "Stop";
    });
    // The device fault surfaces as a message carrying the code. Afterwards the permit is free and
    // nothing is pending, so the failure path still releases the permit.
    const Response refused =
        call("POST", kAction, "2", "{\"expected_revision\":\"" + revision + "\"}", "media.stop");
    EXPECT_EQ(json(refused)["message"], "device rejected the action (701)");
    EXPECT_FALSE(state.control_state->action_locks[core::CapabilityId{2}]->taken);
    EXPECT_FALSE(pending_action(*state.control_state, core::CapabilityId{2}));
    // The memo now marks the action for the state it failed in.
    EXPECT_TRUE(action_known_to_fail(state.control_state->fault_memo, core::CapabilityId{2},
                                     "media.stop", "PLAYING"));
    // The memo disables media.stop, the first listed action, in the following GET, because the
    // device is still PLAYING.
    const JsonValue after = json(call("GET", kControl, "2"));
    EXPECT_EQ(after["actions"][0]["id"], "media.stop");
    EXPECT_EQ(after["actions"][0]["enabled"], false);
}

// Times are passed in explicitly, so no real waiting happens. At +29999 ms the cached report is
// reused and the printer still has one request. At +30 s a new fetch occurs. forget_report drops
// the cache, so a check at the same instant fetches again. The IPP adapter reports ReadOnly.
TEST(ControlReportCache, PrinterReportReusedFor29Seconds) {
    FakePrinter printer;
    auto shared = std::make_shared<ControlShared>();
    FetchContext ctx;
    ctx.own_addrs = std::make_shared<const std::vector<boost::asio::ip::address>>();
    ctx.allow_loopback = true;
    const ControlTarget target = control_target::Ipp{
        *core::parse_url("http://127.0.0.1:" + std::to_string(printer.port()) + "/ipp/print")};
    const auto t0 = std::chrono::steady_clock::now();
    auto check = [&](ControlAdapter adapter, std::chrono::steady_clock::time_point at) {
        return karvo::testing::run_async<std::expected<ControlState, ControlError>>([&] {
            return control_session_check(shared, ctx, core::CapabilityId{2}, adapter, target, at);
        });
    };
    ASSERT_TRUE(check(ControlAdapter::Ipp, t0));
    const auto state = check(ControlAdapter::Ipp, t0 + std::chrono::milliseconds(29999));
    ASSERT_TRUE(state);
    EXPECT_EQ(state->status, ControlStatus::ReadOnly);
    EXPECT_EQ(printer.requests().size(), 1u);
    ASSERT_TRUE(check(ControlAdapter::Ipp, t0 + std::chrono::seconds(30)));
    EXPECT_EQ(printer.requests().size(), 2u);
    forget_report(*shared, core::CapabilityId{2});
    ASSERT_TRUE(check(ControlAdapter::Ipp, t0 + std::chrono::seconds(30)));
    EXPECT_EQ(printer.requests().size(), 3u);
}

// The Timeout kind is written as result=error error=timeout. Each control or invalid character in
// the action text becomes one U+FFFD: the newline, 0x7f, the two-byte U+0085 and the lone 0xff
// byte, which gives four in all. The forged "result=ok" therefore stays inside the single action
// field.
TEST(ControlAudit, LineAndForgedActions) {
    core::Capability capability;
    capability.id = core::CapabilityId{2};
    capability.entity_id = core::EntityId{1};
    const core::Timestamp at = core::Timestamp::from_seconds(1767225600);
    EXPECT_EQ(control_audit_line(capability, ControlAdapter::Ipp, "printer.open_queue", at,
                                 ControlErrorKind::Timeout),
              "control audit capability=2 entity=1 adapter=ipp action=printer.open_queue "
              "at=2026-01-01T00:00:00Z result=error error=timeout");
    EXPECT_EQ(control_audit_line(capability, ControlAdapter::Onvif, "x\nresult=ok\x7f\xc2\x85\xff",
                                 at, std::nullopt),
              "control audit capability=2 entity=1 adapter=onvif action=x\xef\xbf\xbdresult=ok"
              "\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd at=2026-01-01T00:00:00Z result=ok error=-");
}

}  // namespace

/*
 * Tests the HTTP handlers behind the candidate settings: the GET view, PUT validation and storage,
 * sweep request and cancel, and the progress shown while a sweep runs. SetUp moves the fixture's
 * database connection into a CandidatesState, publishes an empty world snapshot, and gives the
 * handlers a fixed own address, the routes member and a fixed time zone. run drives one handler
 * coroutine to completion on its own io_context, while stored and store read and write the raw
 * settings row under the state's lock, bypassing the handlers.
 */
#include "src/candidates/settings_routes.hpp"

#include <gtest/gtest.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/use_future.hpp>

#include "src/actor/world_snapshot.hpp"
#include "src/candidates/candidate_settings_store.hpp"
#include "tests/src/candidates/candidate_test_db.hpp"

using namespace karvo;

namespace {

core::RouteRow settings_route(const char* iface, const char* dest, const char* mask) {
    return {iface, core::route_word(*core::parse_ipv4(dest)),
            core::route_word(*core::parse_ipv4(mask))};
}

class SettingsRoutes : public ::testing::Test {
  protected:
    void SetUp() override {
        // The connection moves out of the fixture into the shared state, and resetting t.db leaves
        // the state as the only user of it.
        state = std::make_shared<CandidatesState>(std::move(*t.db));
        t.db.reset();
        deps.candidates = state;
        deps.snapshot_slot = std::make_shared<WorldSnapshotSlot>();
        deps.snapshot_slot->publish(std::make_shared<WorldSnapshot>());
        deps.fetch_ctx.own_addrs = std::make_shared<const std::vector<boost::asio::ip::address>>(
            std::vector{boost::asio::ip::make_address("192.168.1.10")});
        // Captures this, so a test that changes routes changes what later handler calls see.
        deps.routes = [this] { return routes; };
        // The offset is in seconds: 5459 is 1 h 30 min 59 s, which the view shows as 90 minutes,
        // so the leftover seconds are dropped.
        deps.zone = [](std::int64_t) { return 5400 + 59; };  // +01:30:59
    }

    Response run(boost::asio::awaitable<Response> route) {
        boost::asio::io_context io;
        // The future's get rethrows any exception the handler coroutine ends with.
        auto answer = boost::asio::co_spawn(io, std::move(route), boost::asio::use_future);
        io.run();
        return answer.get();
    }
    Response put(const std::string& body) { return run(put_candidate_settings(deps, body)); }
    JsonValue get() { return JsonValue::parse(run(get_candidate_settings(deps)).body); }

    std::optional<std::string> stored() {
        std::scoped_lock lock(state->lock);
        auto stmt = state->connection.prepare(
            "SELECT value FROM candidate_settings WHERE key = 'settings'");
        // Gives nullopt when no settings row exists, which is the case until a PUT succeeds or
        // store writes one.
        if (!stmt || !*stmt->step()) return std::nullopt;
        return *stmt->text(0);
    }
    void store(const std::string& document) {
        std::scoped_lock lock(state->lock);
        // Writes the document as given, with no checks, so the tests can see how stored documents
        // are read back.
        ASSERT_TRUE(state->connection.execute(
            "INSERT OR REPLACE INTO candidate_settings (key, value) VALUES ('settings', ?1)",
            document));
    }

    karvo::testing::CandidateDb t;
    SharedCandidates state;
    SettingsRouteDeps deps;
    std::vector<core::RouteRow> routes = {settings_route("eth0", "192.168.1.0", "255.255.255.0"),
                                          settings_route("eth1", "10.5.0.0", "255.255.0.0")};
};

// The default view holds 14 ports, a daily sweep at 00:00, and an estimate of size divided by rate
// rounded up: 254 / 100 gives 3 seconds. Reading the view writes nothing.
TEST_F(SettingsRoutes, FreshViewShowsTheDefaults) {
    const JsonValue view = get();
    EXPECT_EQ(view["enabled"], false);
    EXPECT_EQ(view["ports"], JsonValue(std::vector<int>{21, 22, 80, 443, 445, 548, 3000, 3389, 5000,
                                                        5900, 8000, 8080, 8443, 9000}));
    EXPECT_EQ(view["default_ports"], view["ports"]);
    EXPECT_EQ(view["max_ranges"], 16);
    EXPECT_EQ(view["rate"], 100);
    EXPECT_EQ(view["utc_offset_minutes"], 90);
    EXPECT_EQ(view["hosts"], 0);
    EXPECT_EQ(view["targets"], 0);
    const JsonValue sweep = view["sweep"];
    // Keys are dumped in alphabetical order, so this text fixes both the key set and each default
    // value.
    EXPECT_EQ(sweep.dump(),
              R"({"at":"00:00","enabled":false,"last_addresses":null,"last_at":null,"list":null,)"
              R"("next_at":null,"progress":null,"ranges":null,"requested":false,"routed_hosts":0,)"
              R"("running":false})");
    ASSERT_EQ(view["ranges"].size(), 2U);
    EXPECT_EQ(view["ranges"][0].dump(),
              R"({"cidr":"192.168.1.0/24","detected":true,"estimate_secs":3,"iface":"eth0",)"
              R"("routed":false,"selected":true,"size":254,"sweepable":true})");
    EXPECT_EQ(view["ranges"][1]["estimate_secs"], 656);  // 65534 / 100, rounded up
    EXPECT_TRUE(view["suggestions"].empty());
    EXPECT_FALSE(stored());
}

// Stored port list [80,443,3000,5000,8000,8080,8443,9000] in that order reads back as the 14
// defaults, the same ports reordered stay as 8, a positional array form is also read, a document
// with an unknown key is ignored in favour of the defaults, and a document without ports gets the
// 14 defaults.
TEST_F(SettingsRoutes, StoredDocumentsAsRead) {
    store(R"({"enabled":true,"ports":[80,443,3000,5000,8000,8080,8443,9000]})");
    EXPECT_EQ(get()["ports"].size(), 14U);
    store(R"({"enabled":true,"ports":[443,80,3000,5000,8000,8080,8443,9000]})");
    EXPECT_EQ(get()["ports"].size(), 8U);
    store(R"([true,[22],[true,"03:00"]])");
    EXPECT_EQ(get()["sweep"]["at"], "03:00");
    store(R"({"enabled":true,"ports":[22],"extra":1})");
    EXPECT_EQ(get()["enabled"], false);
    store(R"({"enabled":true})");
    EXPECT_EQ(get()["ports"].size(), 14U);
}

TEST_F(SettingsRoutes, PutStoresTheNormalisedSettings) {
    // Ports come back deduplicated and sorted, and the stored document fills sweep with its
    // defaults.
    Response r = put(R"({"enabled":false,"ports":[8080,22,22,80]})");
    ASSERT_EQ(r.status, 200) << r.body;
    EXPECT_EQ(JsonValue::parse(r.body)["ports"], JsonValue(std::vector<int>{22, 80, 8080}));
    EXPECT_EQ(stored(),
              R"({"enabled":false,"ports":[22,80,8080],"sweep":{"enabled":false,"at":"00:00",)"
              R"("ranges":null}})");

    r = put(R"({"enabled":true,"ports":[22],"sweep":{"enabled":true,"at":"+7:30",)"
            R"("list":["192.168.1.7/24","192.168.1.0/24"],)"
            R"("ranges":["192.168.2.0/24","10.0.0.0/24","10.0.0.3/24"]}})");
    ASSERT_EQ(r.status, 200) << r.body;
    const JsonValue view = JsonValue::parse(r.body);
    EXPECT_EQ(view["sweep"]["list"], JsonValue(std::vector<std::string>{"192.168.1.0/24"}));
    EXPECT_EQ(view["sweep"]["ranges"],
              JsonValue(std::vector<std::string>{"10.0.0.0/24", "192.168.2.0/24"}));
    EXPECT_EQ(view["sweep"]["at"], "+7:30");
    // The shown list is the plan's; ranges that do not name it select nothing of it.
    ASSERT_EQ(view["ranges"].size(), 1U);
    EXPECT_EQ(view["ranges"][0]["selected"], false);
    // The detected network left out of the list is offered.
    ASSERT_EQ(view["suggestions"].size(), 1U);
    EXPECT_EQ(view["suggestions"][0]["cidr"], "10.5.0.0/16");
    // Probing on and the daily sweep on: the next time in local time.
    const std::string next = view["sweep"]["next_at"];
    EXPECT_TRUE(next.ends_with("+01:30")) << next;
}

// The body must be a single JSON object with enabled and ports, no unknown keys, no null sweep and
// no trailing text. Ports must be 1 to 65535, the time must be HH:MM, list entries must be private
// CIDRs within size limits, and ranges must be CIDRs; a refusal returns 400 with a code and a
// message.
TEST_F(SettingsRoutes, RefusedPutsChangeNothing) {
    ASSERT_EQ(put(R"({"enabled":true,"ports":[22]})").status, 200);
    const auto before = stored();
    struct Case {
        const char* body;
        const char* code;
        const char* message;
    };
    const Case cases[] = {
        {R"({"enabled":true})", "bad_request", "需要 enabled 和 ports"},
        {R"({"enabled":true,"ports":[70000]})", "bad_request", "需要 enabled 和 ports"},
        {R"({"enabled":true,"ports":[22],"sweep":null})", "bad_request", "需要 enabled 和 ports"},
        {R"({"enabled":true,"ports":[22],"x":1})", "bad_request", "需要 enabled 和 ports"},
        {R"({"enabled":true,"ports":[22]} x)", "bad_request", "需要 enabled 和 ports"},
        {R"({"enabled":true,"ports":[]})", "bad_ports", "端口需要 1–32 个，范围 1–65535"},
        {R"({"enabled":true,"ports":[0,22]})", "bad_ports", "端口需要 1–32 个，范围 1–65535"},
        {R"({"enabled":true,"ports":[22],"sweep":{"at":"24:00"}})", "bad_time",
         "扫描时间需要 HH:MM"},
        {R"({"enabled":true,"ports":[22],"sweep":{"at":"7:30"}})", "bad_time",
         "扫描时间需要 HH:MM"},
        {R"({"enabled":true,"ports":[22],"sweep":{"at":"07:3"}})", "bad_time",
         "扫描时间需要 HH:MM"},
        {R"({"enabled":true,"ports":[22],"sweep":{"list":["10.0.0.01/24"]}})", "bad_list",
         "10.0.0.01/24 不是 CIDR 写法，例如 192.168.1.0/24"},
        {R"({"enabled":true,"ports":[22],"sweep":{"list":["10.0.0.0/8"]}})", "bad_list",
         "10.0.0.0/8：只能扫私有网段，大小在 /30 到 /16 之间"},
        {R"({"enabled":true,"ports":[22],"sweep":{"list":["10.20.0.0/18"]}})", "bad_list",
         "10.20.0.0/18：经路由的网段最大 /20"},
        {R"({"enabled":true,"ports":[22],"sweep":{"list":["8.8.8.0/24"]}})", "bad_list",
         "8.8.8.0/24：只能扫私有网段，大小在 /30 到 /16 之间"},
        {R"({"enabled":true,"ports":[22],"sweep":{"ranges":["nope"]}})", "bad_ranges",
         "网段需要 CIDR 写法，最多 16 个"},
    };
    for (const Case& c : cases) {
        const Response r = put(c.body);
        EXPECT_EQ(r.status, 400) << c.body;
        const JsonValue body = JsonValue::parse(r.body);
        EXPECT_EQ(body["error"], c.code) << c.body;
        EXPECT_EQ(body["message"], c.message) << c.body;
    }
    // 17 networks in the list, 17 distinct ranges; 40 ports naming 20 pass.
    std::string list;
    std::string ranges;
    // Builds 17 distinct /24 entries for each of list and ranges, one more than the limit of 16.
    for (int i = 0; i < 17; ++i) {
        list += (i ? "," : "") + std::string("\"192.168.") + std::to_string(100 + i) + ".0/24\"";
        ranges += (i ? "," : "") + std::string("\"10.0.") + std::to_string(i) + ".0/24\"";
    }
    EXPECT_EQ(
        JsonValue::parse(put(R"({"enabled":true,"ports":[22],"sweep":{"list":[)" + list + "]}}")
                             .body)["message"],
        "扫描范围最多 16 个网段");
    EXPECT_EQ(
        JsonValue::parse(put(R"({"enabled":true,"ports":[22],"sweep":{"ranges":[)" + ranges + "]}}")
                             .body)["error"],
        "bad_ranges");
    // None of the refused PUTs touched the stored document.
    EXPECT_EQ(stored(), before);

    std::string ports;
    // 40 entries naming ports 1 to 20 twice collapse to 20 distinct ports, within the limit of 32;
    // the 13 more added next make 33 distinct and are refused.
    for (int i = 0; i < 40; ++i) ports += (i ? "," : "") + std::to_string(1 + i % 20);
    EXPECT_EQ(put(R"({"enabled":true,"ports":[)" + ports + "]}").status, 200);
    ports += ",99,98,97,96,95,94,93,92,91,90,89,88,87";
    EXPECT_EQ(JsonValue::parse(put(R"({"enabled":true,"ports":[)" + ports + "]}").body)["error"],
              "bad_ports");
}

// With probing off, a request is refused with 409 and no next time is shown even though the daily
// sweep is on. A repeated request is accepted again with 202, and a cancel clears the request; a
// cancel with nothing requested or running gets 409.
TEST_F(SettingsRoutes, SweepRequestAndCancel) {
    const auto error_of = [](const Response& r) { return JsonValue::parse(r.body)["error"]; };
    store(R"({"enabled":false,"ports":[22],"sweep":{"enabled":true}})");
    Response r = request_sweep(*state);
    EXPECT_EQ(r.status, 409);
    EXPECT_EQ(error_of(r), "probing_off");
    EXPECT_EQ(JsonValue::parse(r.body)["message"], "候选探测关着，先开启再扫描");
    r = cancel_sweep(*state);
    EXPECT_EQ(r.status, 409);
    EXPECT_EQ(JsonValue::parse(r.body)["message"], "现在没有在扫描");
    EXPECT_EQ(get()["sweep"]["next_at"], nullptr);  // probing off, daily sweep on

    store(R"({"enabled":true,"ports":[22]})");
    for (int i = 0; i < 2; ++i) {
        r = request_sweep(*state);
        EXPECT_EQ(r.status, 202);
        EXPECT_EQ(r.body, R"({"requested":true})");
    }
    EXPECT_EQ(get()["sweep"]["requested"], true);
    r = cancel_sweep(*state);
    EXPECT_EQ(r.status, 200);
    EXPECT_EQ(r.body, R"({"cancelled":true})");
    EXPECT_EQ(get()["sweep"]["requested"], false);
    EXPECT_EQ(cancel_sweep(*state).status, 409);

    // A running sweep is cancelled through its progress.
    auto progress = std::make_shared<SweepProgress>(100);
    {
        std::scoped_lock lock(state->lock);
        state->sweep_running = true;
        // Marks a sweep as started 20 seconds ago, so the remaining time is estimated from elapsed
        // time and done over total.
        state->current_sweep.emplace(core::Timestamp::now().plus_seconds(-20), progress);
    }
    progress->done = 25;
    JsonValue shown = get()["sweep"]["progress"];
    EXPECT_EQ(shown["phase"], "arp");
    // 25 of 100 done after 20 seconds leaves 75 at the same pace, about 60 seconds.
    EXPECT_GE(shown["remaining_secs"].get<int>(), 60);  // 20 s for a quarter
    progress->phase = SweepPhase::Settle;
    EXPECT_EQ(get()["sweep"]["progress"]["remaining_secs"], nullptr);
    progress->phase = SweepPhase::Knock;
    // done above the total is shown capped at 100, and the knock phase shows no remaining time.
    progress->done = 140;
    shown = get()["sweep"]["progress"];
    EXPECT_EQ(shown["done"], 100);
    EXPECT_EQ(shown["remaining_secs"], nullptr);
    EXPECT_EQ(cancel_sweep(*state).status, 200);
    // Cancelling a running sweep sets the cancelled flag on its progress.
    EXPECT_TRUE(progress->cancelled);
}

// Half done after only 5 seconds gives no estimate: the test name says the estimate waits for ten
// seconds of elapsed time.
TEST_F(SettingsRoutes, RemainingTimeWaitsTenSeconds) {
    auto progress = std::make_shared<SweepProgress>(10);
    progress->done = 5;
    {
        std::scoped_lock lock(state->lock);
        state->current_sweep.emplace(core::Timestamp::now().plus_seconds(-5), progress);
    }
    EXPECT_EQ(get()["sweep"]["progress"]["remaining_secs"], nullptr);
}

}  // namespace

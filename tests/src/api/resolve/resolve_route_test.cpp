/*
 * Runs the /api/resolve handler, as bound by add_resolve_routes on a fully prepared start, against
 * worlds published into the snapshot slot. Each request runs the handler coroutine to completion
 * on its own io_context. Tests cover query-string refusals, the exact JSON of an answer, user
 * names stored in the names database, the hit limit and scheme words.
 */
#include "src/api/resolve/resolve_route.hpp"

#include <gtest/gtest.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/use_future.hpp>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "src/app/start_up.hpp"
#include "src/names/names_store.hpp"
#include "tests/core/world/world_builders.hpp"
#include "tests/support/temp_dir.hpp"

using namespace karvo;
using namespace karvo::core::test;
using core::CapabilityKind;
using nlohmann::json;

class ResolveRoute : public ::testing::Test {
  protected:
    void SetUp() override {
        auto started = prepare_start(dir.path());
        ASSERT_TRUE(started) << started.error();
        prepared.emplace(std::move(*started));
        add_resolve_routes(handlers, prepared->state);
    }

    // Publishes the world in a new snapshot; the handler answers from the snapshot published last.
    void publish(core::World world) {
        prepared->state.snapshot_slot->publish(
            std::make_shared<const WorldSnapshot>(WorldSnapshot{std::move(world), {}}));
    }

    // Runs the bound handler as the server would, with the raw query string.
    Response get(std::string query) {
        Request request;
        request.method = "GET";
        request.path = "/api/resolve";
        request.query = std::move(query);
        boost::asio::io_context io;
        auto answer = boost::asio::co_spawn(
            io, handlers.at({"GET", "/api/resolve"}).handler(request), boost::asio::use_future);
        io.run();
        return answer.get();
    }

    // Stores a user-chosen name. The capability flag picks the service-name store over the
    // device-name one, and a failed write ends the test.
    void name(const std::string& key, const std::string& value, bool capability) {
        LockedConnection& names = *prepared->state.names_db;
        std::lock_guard guard(names.lock);
        const auto stored = capability ? set_capability_name(names.connection, key, value)
                                       : set_device_name(names.connection, key, value);
        ASSERT_TRUE(stored) << stored.error();
    }

    karvo::testing::TempDir dir;
    std::optional<PreparedStart> prepared;
    HandlerMap handlers;
};

namespace {

// One device with a web service: http on 8080, seeded "allow".
core::World web_world() {
    core::World w;
    // Revision 7 is echoed in every answer from this world.
    w.revision = 7;
    add_entity(w, 1, 0, {mac("aa:bb:cc:dd:ee:01")}).display_name = "Storage Box";
    auto http = endpoint(11, "http", "10.0.0.5", 8080);
    http.service_type = "_http._tcp";
    add_capability(w, 10, 1, {"dns-sd:nas"}, CapabilityKind::Application, {http}).name =
        "NAS Admin";
    return w;
}

}  // namespace

// A missing or repeated q fails parsing and answers plain text. A q that is empty or only
// whitespace once decoded passes parsing but answers a JSON error.
TEST_F(ResolveRoute, QueryRefusals) {
    publish(web_world());
    const struct {
        const char* query;
        const char* content_type;
        const char* body;
    } cases[] = {
        {"", "text/plain; charset=utf-8", "Failed to deserialize query string: missing field `q`"},
        {"x=nas", "text/plain; charset=utf-8",
         "Failed to deserialize query string: missing field `q`"},
        {"q=nas&q=web", "text/plain; charset=utf-8",
         "Failed to deserialize query string: duplicate field `q`"},
        {"q=", "application/json", R"({"error":"empty query"})"},
        {"q=+%20%09%E3%80%80", "application/json", R"({"error":"empty query"})"},
    };
    for (const auto& c : cases) {
        const Response r = get(c.query);
        EXPECT_EQ(r.status, 400) << c.query;
        EXPECT_EQ(r.header("content-type"), c.content_type) << c.query;
        EXPECT_EQ(r.body, c.body) << c.query;
    }
}

TEST_F(ResolveRoute, AnswerEchoesTheQueryWithKeysInByteOrder) {
    publish(web_world());
    // The plus and %20 decode to spaces. The query is echoed untrimmed while the match still
    // succeeds, and the unknown parameter other is ignored.
    const Response r = get("q=+NAS%20&other=1");
    ASSERT_EQ(r.status, 200) << r.body;
    EXPECT_EQ(r.header("content-type"), "application/json");
    EXPECT_EQ(r.body,
              R"({"hits":[{"capability_id":"10","entity_id":"1","entity_name":"Storage Box",)"
              R"("kind":"application","launchable":true,"name":"NAS Admin",)"
              R"("reasons":["Prefix","Presence"],"scheme":"http","score":600,)"
              R"("url":"http://10.0.0.5:8080"}],"query":" NAS ","revision":7})");

    // No hits still answers 200 with the world's revision.
    EXPECT_EQ(get("q=zzz").body, R"({"hits":[],"query":"zzz","revision":7})");
}

TEST_F(ResolveRoute, UserNamesReplaceNames) {
    publish(web_world());
    // Device names are keyed on the MAC; service names add the scheme and port after a bar.
    name("mac:aa:bb:cc:dd:ee:01", "Living Room", false);
    name("mac:aa:bb:cc:dd:ee:01|http:8080", "Family Photos", true);
    const json hit = json::parse(get("q=living").body)["hits"].at(0);
    EXPECT_EQ(hit["entity_name"], "Living Room");
    EXPECT_EQ(hit["name"], "Family Photos");
    // User names are searched as well as shown.
    EXPECT_EQ(json::parse(get("q=photos").body)["hits"].size(), 1u);
}

// Twenty-five equally matching capabilities: the answer keeps twenty, in id order, 100 through
// 119.
TEST_F(ResolveRoute, AtMostTwentyHits) {
    core::World w;
    add_entity(w, 1).display_name = "Rack";
    for (unsigned i = 0; i < 25; ++i) {
        add_capability(w, 100 + i, 1, {}, CapabilityKind::Unknown).name = "Disk";
    }
    publish(std::move(w));
    const json hits = json::parse(get("q=disk").body)["hits"];
    ASSERT_EQ(hits.size(), 20u);
    EXPECT_EQ(hits.front()["capability_id"], "100");
    EXPECT_EQ(hits.back()["capability_id"], "119");
}

TEST_F(ResolveRoute, SchemeWordChoosesTheEndpoint) {
    core::World w = web_world();
    auto& cap = w.capabilities.at(core::CapabilityId{10});
    auto ssh = endpoint(12, "ssh", "10.0.0.5", 2222);
    ssh.service_type = "_ssh._tcp";
    cap.endpoints.push_back(ssh);
    publish(std::move(w));
    // The word ssh picks the ssh endpoint and its port for the URL; without it the http endpoint
    // is chosen.
    const json typed = json::parse(get("q=ssh+nas").body)["hits"].at(0);
    EXPECT_EQ(typed["scheme"], "ssh");
    EXPECT_EQ(typed["url"], "ssh://10.0.0.5:2222");
    EXPECT_EQ(json::parse(get("q=nas").body)["hits"].at(0)["scheme"], "http");
}

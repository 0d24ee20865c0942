/*
 * Exercises the POST /api/bookmarks/inspect route through the app handlers over a start-page test
 * state. The fixture swaps in a fetch context with an empty fake resolver, no own addresses and
 * loopback allowed, so pages can be fetched only from scripted servers on 127.0.0.x. Non-web
 * schemes are only parsed and checked against existing bookmarks. Web addresses take a slot from
 * inspect_limiter and are fetched for reachability, title and icon. A failed fetch is still
 * reported inside a 200 answer, while a full limiter gives 429.
 */
#include <gtest/gtest.h>

#include <map>
#include <mutex>

#include "src/app/app_routes.hpp"
#include "src/entries/entry_errors.hpp"
#include "src/icons/icon_store.hpp"
#include "tests/src/fetch/fake_resolver.hpp"
#include "tests/src/fetch/scripted_server.hpp"
#include "tests/src/startpage/start_page_route_fixture.hpp"

namespace karvo {
namespace {

// A 64-byte test image made of a fixed 24-byte header padded with the tag character, so different
// tags give different bytes and therefore different stored icons.
std::string inspected_png(char tag) {
    std::string bytes("\x89PNG\r\n\x1a\n\0\0\0\x0dIHDR\0\0\0\x20\0\0\0\x20", 24);
    bytes.resize(64, tag);
    return bytes;
}

// Builds a raw HTTP/1.1 response with a matching content-length and connection: close; extra must
// be whole header lines ending in CRLF, such as a location header.
std::string inspect_http(std::string status, std::string type, std::string body,
                         std::string extra = "") {
    return "HTTP/1.1 " + status + "\r\ncontent-type: " + type +
           "\r\ncontent-length: " + std::to_string(body.size()) + "\r\n" + extra +
           "connection: close\r\n\r\n" + body;
}

class BookmarkInspection : public testing::StartPageRouteTest {
  protected:
    // bstate takes the fixture's state and gets its fetch context replaced; handlers are then
    // rebuilt from bstate so the routes use these fetch settings.
    void SetUp() override {
        StartPageRouteTest::SetUp();
        bstate = state();
        // An empty answer map means no name resolves, leaving only literal addresses fetchable.
        bstate.fetch_ctx.resolver = std::make_shared<testing::FakeResolver>(
            std::map<std::string, testing::FakeResolver::Answer>{});
        bstate.fetch_ctx.own_addrs =
            std::make_shared<const std::vector<boost::asio::ip::address>>();
        bstate.fetch_ctx.allow_loopback = true;
        handlers = app_handlers(bstate);
    }
    Response inspect(std::string body) {
        return call({"POST", "/api/bookmarks/inspect", std::move(body)});
    }
    Response inspect_url(const std::string& url) { return inspect(R"({"url": ")" + url + "\"}"); }

    AppState bstate;
};

TEST_F(BookmarkInspection, OtherSchemesAreOnlyChecked) {
    // Both running places are taken: a web address would be refused, this one never asks.
    auto first = acquire_inspect_slot(bstate.inspect_limiter);
    // The two held slots fill the limiter, as the 429 below shows; both guards stay alive until
    // the end of the test.
    auto second = acquire_inspect_slot(bstate.inspect_limiter);
    // An ssh address starts no fetch, so it needs no slot and answers 200 even with the limiter
    // full.
    const Response r = inspect_url("ssh://192.168.1.20");
    ASSERT_EQ(r.status, 200) << r.body;
    EXPECT_EQ(json(r), JsonValue::parse(R"({"existing": null, "host": "192.168.1.20",
        "scheme": "ssh", "url": "ssh://192.168.1.20"})"));
    const Response refused = inspect_url("http://192.168.1.20/");
    EXPECT_EQ(refused.status, 429);
    EXPECT_EQ(json(refused),
              JsonValue::parse(R"({"error": "rate_limited", "message": "探测太频繁，稍后再试"})"));
}

TEST_F(BookmarkInspection, UnreadableBodiesAndBadAddresses) {
    // Each body is unreadable, not an object, has trailing text, repeats url or carries a key this
    // route does not take (name is refused here, unlike on create); all of them get the same
    // bad_request answer.
    for (const char* body : {"", R"({"url": 5})", R"({"url": "http://a/", "name": "x"})",
                             R"({"url": "http://a/", "url": "http://b/"})", R"(["http://a/"])",
                             R"({"url": "http://a/"} x)"}) {
        const Response r = inspect(body);
        EXPECT_EQ(r.status, 400) << body;
        EXPECT_EQ(json(r), JsonValue::parse(R"({"error": "bad_request", "message": "需要 url"})"))
            << body;
    }
    // The body parses, but the address is not accepted, so the code is bad_url instead.
    const Response bad = inspect_url("javascript:alert(1)");
    EXPECT_EQ(bad.status, 400);
    EXPECT_EQ(json(bad)["error"], "bad_url");
}

TEST_F(BookmarkInspection, TellsTheExistingBookmarkByExactAddress) {
    const Response made = call({"POST", "/api/bookmarks", R"({"url": "ssh://printer/"})"});
    ASSERT_EQ(made.status, 201) << made.body;
    const std::string id = json(made)["id"];
    // The url is trimmed before the exact-text lookup, so surrounding spaces still match, while
    // the form without a trailing slash is another address and finds nothing.
    EXPECT_EQ(json(inspect_url("  ssh://printer/ "))["existing"], id);
    EXPECT_EQ(json(inspect_url("  ssh://printer/ "))["url"], "ssh://printer/");
    EXPECT_TRUE(json(inspect_url("ssh://printer"))["existing"].is_null());
}

TEST_F(BookmarkInspection, FetchesThePageAndStoresItsIcon) {
    // Two answers in order: the page, then the icon image fetched from it.
    testing::ScriptedServer server({
        {inspect_http("200 OK", "text/html", "<html><head><title>Router</title></head></html>")},
        {inspect_http("200 OK", "image/png", inspected_png('r'))},
    });
    const std::string url = "http://" + server.base() + "/";
    const Response r = inspect_url(url);
    ASSERT_EQ(r.status, 200) << r.body;
    const JsonValue body = json(r);
    EXPECT_EQ(body["reachable"], true);
    EXPECT_EQ(body["status"], 200);
    EXPECT_EQ(body["final_url"], url);
    EXPECT_EQ(body["title"], "Router");
    // tls is null for a plain http page.
    EXPECT_TRUE(body["tls"].is_null());
    ASSERT_TRUE(body.contains("icon")) << r.body;
    EXPECT_EQ(body["icon_origin"], "auto");
    // Holding the icons database lock, reads the stored icon's origin; the result and the value
    // inside it must both be present, and the value must say auto.
    std::scoped_lock lock(bstate.icons_db->lock);
    const auto trust =
        icon_origin_trust(bstate.icons_db->connection, body["icon"].get<std::string>());
    ASSERT_TRUE(trust && *trust);
    EXPECT_EQ(**trust, "auto");
}

TEST_F(BookmarkInspection, ATitleFromAnotherHostIsNotTaken) {
    testing::ScriptedServer target(
        {{inspect_http("200 OK", "text/html", "<title>Elsewhere</title>")}}, nullptr, "127.0.0.2");
    const std::string elsewhere = "http://127.0.0.2:" + std::to_string(target.port()) + "/";
    testing::ScriptedServer server(
        {{inspect_http("302 Found", "text/html", "", "location: " + elsewhere + "\r\n")}});
    const Response r = inspect_url("http://" + server.base() + "/");
    ASSERT_EQ(r.status, 200) << r.body;
    EXPECT_EQ(json(r)["final_url"], elsewhere);
    EXPECT_TRUE(json(r)["title"].is_null());
}

TEST_F(BookmarkInspection, AnUnreachablePageIsPartOfTheAnswer) {
    std::uint16_t port = 0;
    {
        // The server is destroyed at the end of this block, which leaves its port closed, so the
        // fetch is refused.
        testing::ScriptedServer closed({});
        port = closed.port();
    }
    const Response r = inspect_url("http://127.0.0.1:" + std::to_string(port) + "/");
    ASSERT_EQ(r.status, 200) << r.body;
    const JsonValue body = json(r);
    // An unreachable page still answers 200: the failure is carried by reachable and error, and
    // the fields that need a response, such as status and icon, are left out.
    EXPECT_EQ(body["reachable"], false);
    EXPECT_EQ(body["error"], "refused");
    EXPECT_FALSE(body.contains("status"));
    EXPECT_FALSE(body.contains("icon"));
    EXPECT_TRUE(body["existing"].is_null());
}

}  // namespace
}  // namespace karvo

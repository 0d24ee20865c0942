#include <gtest/gtest.h>

#include <boost/asio/ip/tcp.hpp>

#include "src/app/app_routes.hpp"
#include "src/entries/entry_errors.hpp"
#include "tests/src/entries/entry_route_fixture.hpp"
#include "tests/src/fetch/scripted_server.hpp"

namespace karvo {
namespace {

class AddressInspection : public testing::EntryRouteTest {
  protected:
    // Handlers are rebuilt after the fetch context is adjusted, so the routes are built from the
    // changed state.
    void SetUp() override {
        EntryRouteTest::SetUp();
        state.fetch_ctx.own_addrs = std::make_shared<const std::vector<boost::asio::ip::address>>();
        state.fetch_ctx.allow_loopback = true;
        handlers = app_handlers(state);
    }
    Response inspect(const std::string& url) {
        // The URL is spliced into the JSON unescaped, so test URLs must not contain quotes or
        // backslashes.
        return call("POST", "/api/inspect", R"({"url": ")" + url + "\"}");
    }
};

TEST_F(AddressInspection, AddressesThatBelongInBookmarks) {
    // A non-web scheme, a fragment or a bare user name still returns 200, classed as a bookmark
    // with the reason given.
    const std::pair<const char*, const char*> cases[] = {
        {"telnet://router", "scheme"},
        {"http://nas/#top", "fragment"},
        {"http://admin@nas/", "user"},
    };
    for (const auto& [url, reason] : cases) {
        const Response r = inspect(url);
        EXPECT_EQ(r.status, 200) << url;
        EXPECT_EQ(json(r), JsonValue({{"reason", reason}, {"target_class", "bookmark"}})) << url;
    }
    // A user with a password, or port 0, is refused with 400 and a message.
    const Response password = inspect("http://admin:pw@nas/");
    EXPECT_EQ(password.status, 400);
    EXPECT_EQ(json(password)["message"], "地址里不能带账号密码");
    const Response port = inspect("http://nas:0/");
    EXPECT_EQ(port.status, 400);
    EXPECT_EQ(json(port)["message"], "地址缺少端口");
}

TEST_F(AddressInspection, APortIsCheckedByConnecting) {
    boost::asio::io_context io;
    // Port 0 lets the system pick a free port, and this acceptor constructor binds and listens. A
    // connection therefore succeeds until close, after which it reports reachable false with error
    // "refused".
    boost::asio::ip::tcp::acceptor open(io, {boost::asio::ip::make_address("127.0.0.1"), 0});
    const auto port = std::to_string(open.local_endpoint().port());
    const Response up = inspect("ssh://127.0.0.1:" + port);
    ASSERT_EQ(up.status, 200) << up.body;
    // The host object's suggested field is "none" for an IP literal and "hostname" for a name, as
    // the files.local case below shows.
    EXPECT_EQ(json(up), JsonValue::parse(R"({"host": {"entity_id": null, "entity_name": null,
        "hostname": null, "mac": null, "suggested": "none"}, "port": )" +
                                         port +
                                         R"(, "reachable": true, "scheme": "ssh", "site": null,
        "target_class": "lan"})"));
    open.close();
    const Response down = inspect("ssh://127.0.0.1:" + port);
    ASSERT_EQ(down.status, 200);
    EXPECT_EQ(json(down)["reachable"], false);
    EXPECT_EQ(json(down)["error"], "refused");
    const Response name = inspect("smb://files.local");
    EXPECT_EQ(json(name)["host"]["hostname"], "files.local");
    EXPECT_EQ(json(name)["host"]["suggested"], "hostname");
}

TEST_F(AddressInspection, APageIsFetched) {
    // The single scripted reply carries a 22-byte body, "<title>Router</title>" plus a newline,
    // matching its content-length.
    testing::ScriptedServer server(
        {{"HTTP/1.1 200 OK\r\ncontent-type: text/html\r\nserver: "
          "nginx\r\ncontent-length: 22\r\nconnection: close\r\n\r\n"
          "<title>Router</title>\n"}});
    const std::string url = "http://" + server.base() + "/";
    const Response r = inspect(url);
    ASSERT_EQ(r.status, 200) << r.body;
    const JsonValue body = json(r);
    EXPECT_EQ(body["reachable"], true);
    EXPECT_EQ(body["status"], 200);
    EXPECT_EQ(body["title"], "Router");
    EXPECT_EQ(body["server"], "nginx");
    EXPECT_EQ(body["final_url"], url);
    // Plain HTTP leaves tls null. A fetched page reports status, title and server but no port
    // field, and the host object has five keys.
    EXPECT_TRUE(body["tls"].is_null());
    EXPECT_FALSE(body.contains("port"));
    EXPECT_EQ(body["host"].size(), 5U);
}

TEST_F(AddressInspection, TheLimiterComesFirst) {
    // Holding two slots uses up the limiter, so even a URL that would otherwise return a bookmark
    // answer gets 429.
    auto first = acquire_inspect_slot(state.inspect_limiter);
    auto second = acquire_inspect_slot(state.inspect_limiter);
    const Response r = inspect("telnet://router");
    EXPECT_EQ(r.status, 429);
    EXPECT_EQ(json(r)["error"], "rate_limited");
    // A body the record reader refuses never reaches the handler.
    EXPECT_EQ(call("POST", "/api/inspect", R"({"url": 5})").status, 422);
}

}  // namespace
}  // namespace karvo

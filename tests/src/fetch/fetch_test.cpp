#include "src/fetch/fetch.hpp"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "tests/src/fetch/fake_resolver.hpp"
#include "tests/src/fetch/run_async.hpp"
#include "tests/src/fetch/scripted_server.hpp"

namespace karvo {
namespace {

namespace asio = boost::asio;
using testing::FakeResolver;
using testing::ScriptedServer;
using Reply = ScriptedServer::Reply;
using namespace std::chrono_literals;

// Loopback is the LAN here; names of the test resolve to it, "pub.test" to a public address.
FetchContext test_context() {
    FetchContext ctx;
    ctx.resolver = std::make_shared<FakeResolver>(std::map<std::string, FakeResolver::Answer>{
        {"one.lan.test", {{"127.0.0.1"}}},
        {"two.lan.test", {{"127.0.0.1"}}},
        {"dual.lan.test", {{"::1", "127.0.0.1"}}},
        {"pub.test", {{"1.2.3.4"}}},
    });
    ctx.own_addrs = std::make_shared<const std::vector<asio::ip::address>>();
    // Without this the loopback server would be refused; AddressErrors clears it and expects
    // BlockedAddress.
    ctx.allow_loopback = true;
    return ctx;
}

// Selects which public fetch function fetch_once calls.
enum class Entry { Page, Icon, Probe, Archive };

FetchResult fetch_once(const FetchContext& ctx, Entry entry, std::string url) {
    // The lambda captures ctx and url by reference; run_async hands back the finished result, so
    // those references are only used during this call.
    return testing::run_async<FetchResult>([&]() -> asio::awaitable<FetchResult> {
        switch (entry) {
            case Entry::Page:
                co_return co_await fetch_page(ctx, url);
            case Entry::Icon:
                co_return co_await fetch_icon_bytes(ctx, url);
            case Entry::Probe:
                co_return co_await fetch_probe_page(ctx, url);
            case Entry::Archive:
                co_return co_await fetch_archive(ctx, url);
        }
        // Reached only if entry holds a value outside the four listed ones.
        co_return std::unexpected(FetchError::BadUrl);
    });
}

// headers go to fetch_text as extra request headers, which it may filter; see
// TextHeadersAndContentRule.
FetchResult run_text(const FetchContext& ctx, std::string url,
                     std::vector<std::pair<std::string, std::string>> headers) {
    return testing::run_async<FetchResult>([&]() -> asio::awaitable<FetchResult> {
        co_return co_await fetch_text(ctx, url, headers);
    });
}

std::string ok_html(const std::string& body) {
    // No Content-Length, so the body is whatever follows the head until the connection ends.
    return "HTTP/1.1 200 OK\r\nContent-Type: text/html\r\nServer: TestBox\r\n\r\n" + body;
}

std::string redirect(int status, const std::string& location) {
    // Reason phrase "R" and no body; only the status and Location matter to the fetcher.
    return "HTTP/1.1 " + std::to_string(status) + " R\r\nLocation: " + location + "\r\n\r\n";
}

std::string request_line(const std::string& head) {
    // Returns the whole text when it holds no CRLF, since substr with npos takes everything.
    return head.substr(0, head.find("\r\n"));
}

// Outer spaces are tolerated; other schemes, any user or password part, any fragment (even an
// empty one), non-URLs and relative paths all give BadUrl.
TEST(CheckFetchUrl, Rules) {
    EXPECT_TRUE(check_fetch_url("  http://dev.lan/  "));
    EXPECT_TRUE(check_fetch_url("https://dev.lan:8443/x?y"));
    for (const char* bad :
         {"ftp://dev.lan/", "http://user@dev.lan/", "http://:pw@dev.lan/", "http://dev.lan/#frag",
          "http://dev.lan/#", "not a url", "/relative", "file:///etc/passwd"}) {
        EXPECT_EQ(check_fetch_url(bad).error(), FetchError::BadUrl) << bad;
    }
}

// A page fetch keeps title, icon links and Server but drops the body; plain http gives no TLS
// data, and loopback is classed as Lan because allow_loopback is set.
TEST(Fetch, PageKeepsTitleIconsAndServer) {
    ScriptedServer server(
        {{ok_html("<head><title>Router</title><link rel=icon href=/f.png>"
                  "</head><body>x</body>")}});
    const FetchContext ctx = test_context();
    const FetchResult r = fetch_once(ctx, Entry::Page, "http://" + server.base() + "/a/b?x=1");
    ASSERT_TRUE(r) << fetch_error_code(r.error());
    EXPECT_EQ(r->status, 200);
    EXPECT_EQ(r->title, "Router");
    ASSERT_EQ(r->icon_links.size(), 1u);
    EXPECT_EQ(r->icon_links[0].href, "/f.png");
    EXPECT_EQ(r->server, "TestBox");
    EXPECT_TRUE(r->body.empty());
    EXPECT_EQ(r->tls, std::nullopt);
    EXPECT_EQ(r->address_class, AddressClass::Lan);
    EXPECT_EQ(core::ip_text(r->peer_address), "127.0.0.1");
    EXPECT_EQ(r->final_url.href(), "http://" + server.base() + "/a/b?x=1");
    ASSERT_EQ(server.requests().size(), 1u);
    // The request uses the path with its query, Host with the port, and a fixed header order
    // ending in Connection: close.
    EXPECT_EQ(server.requests()[0],
              "GET /a/b?x=1 HTTP/1.1\r\nHost: " + server.base() +
                  "\r\nUser-Agent: KARVO/0.1\r\nAccept: text/html\r\nAccept-Encoding: "
                  "identity\r\nConnection: close\r\n\r\n");
}

// The server keeps the connection for 20s, while the never-answers case shows the fetch times out
// in under 10s, so this passes only if the page fetch stops once the HTML head is complete instead
// of waiting for close.
TEST(Fetch, PageCompletesAtHeadEndWhileTheServerKeepsTheConnection) {
    ScriptedServer server({{ok_html("<head><title>Held</title></head>"), 20s}});
    const FetchContext ctx = test_context();
    const FetchResult r = fetch_once(ctx, Entry::Page, "http://" + server.base() + "/");
    ASSERT_TRUE(r) << fetch_error_code(r.error());
    EXPECT_EQ(r->title, "Held");
}

// The server holds the connection 4s, under the 10s that produces a timeout; unlike a page fetch,
// the probe keeps the whole body, not just up to </head>.
TEST(Fetch, ProbeKeepsTheBodyUntilTheReadLimit) {
    ScriptedServer server({{ok_html("<head><title>P</title></head><body>rest</body>"), 4s}});
    const FetchContext ctx = test_context();
    const FetchResult r = fetch_once(ctx, Entry::Probe, "http://" + server.base() + "/");
    ASSERT_TRUE(r) << fetch_error_code(r.error());
    EXPECT_EQ(r->title, "P");
    EXPECT_EQ(r->body, "<head><title>P</title></head><body>rest</body>");
}

TEST(Fetch, TextHeadersAndContentRule) {
    {
        ScriptedServer server({{"HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\n\r\n1.2.3\n"}});
        const FetchResult r =
            run_text(test_context(), "http://" + server.base() + "/v",
                     {{"X-A", "1"}, {"Bad Name", "2"}, {"X-B", "a\r\nb"}, {"", "x"}, {"X-C", ""}});
        ASSERT_TRUE(r);
        EXPECT_EQ(r->body, "1.2.3\n");
        const std::string head = server.requests().at(0);
        EXPECT_NE(head.find("User-Agent: KARVO/0.1\r\n"), std::string::npos);
        // Extra headers follow the built-in ones, after Connection: close.
        EXPECT_TRUE(head.ends_with("Connection: close\r\nX-A: 1\r\n\r\n")) << head;
    }
    {
        // A text fetch answered with text/html keeps the status but returns no body; the caller's
        // User-Agent replaces the default one.
        ScriptedServer server({{"HTTP/1.1 200 OK\r\nContent-Type: text/html\r\n\r\n<p>x</p>"}});
        const FetchResult r =
            run_text(test_context(), "http://" + server.base() + "/v", {{"User-Agent", "probe"}});
        ASSERT_TRUE(r);
        EXPECT_EQ(r->status, 200);
        EXPECT_TRUE(r->body.empty());
        const std::string head = server.requests().at(0);
        EXPECT_EQ(head.find("KARVO/0.1"), std::string::npos);
        EXPECT_NE(head.find("User-Agent: probe\r\n"), std::string::npos);
    }
}

// One answer script, the entry it is fed to, and the FetchError it must produce.
struct ErrorCase {
    const char* name;
    std::vector<Reply> replies;
    Entry entry;
    FetchError error;
};

TEST(Fetch, AnswerErrors) {
    // A single header line of over 20,000 bytes passes the 16,384-byte head limit that
    // find_head_end enforces, giving TooLarge.
    const std::string big_head = "HTTP/1.1 200 OK\r\nX: " + std::string(20'000, 'a') + "\r\n\r\n";
    // "never answers" sends nothing and holds 10s, so the fetch's own timeout must fire first; the
    // image case is 262,145 bytes, one over the 262,144-byte image limit.
    const ErrorCase cases[] = {
        {"head of only the blank line", {{"\r\n\r\n"}}, Entry::Page, FetchError::Protocol},
        {"closed after the status line",
         {{"HTTP/1.1 200 OK\r\n"}},
         Entry::Page,
         FetchError::Protocol},
        {"closed without a word", {{""}}, Entry::Page, FetchError::Protocol},
        {"bad status line", {{"ICY 200 OK\r\n\r\n"}}, Entry::Page, FetchError::Protocol},
        {"head too large", {{big_head}}, Entry::Page, FetchError::TooLarge},
        {"never answers", {{"", 10s}}, Entry::Page, FetchError::Timeout},
        {"image one byte over",
         {{"HTTP/1.1 200 OK\r\n\r\n" + std::string(262'145, 'i')}},
         Entry::Icon,
         FetchError::TooLarge},
    };
    for (const ErrorCase& c : cases) {
        // A fresh server per case, so one case's script never answers another's request.
        ScriptedServer server(c.replies);
        const FetchResult r = fetch_once(test_context(), c.entry, "http://" + server.base() + "/");
        ASSERT_FALSE(r) << c.name;
        EXPECT_EQ(r.error(), c.error) << c.name;
    }
}

TEST(Fetch, BodiesByKind) {
    {
        // Exactly 262,144 bytes, the image limit itself, is still accepted.
        ScriptedServer server({{"HTTP/1.1 200 OK\r\n\r\n" + std::string(262'144, 'i')}});
        const FetchResult r =
            fetch_once(test_context(), Entry::Icon, "http://" + server.base() + "/");
        ASSERT_TRUE(r);
        EXPECT_EQ(r->body.size(), 262'144u);
    }
    {
        // A gzip-encoded body is not an error: the icon comes back with an empty body and the page
        // with no title.
        ScriptedServer server(
            {{"HTTP/1.1 200 OK\r\nContent-Encoding: gzip\r\n\r\nzzzz"},
             {"HTTP/1.1 200 OK\r\nContent-Encoding: gzip\r\n\r\n<title>T</title>"}});
        const FetchResult icon =
            fetch_once(test_context(), Entry::Icon, "http://" + server.base() + "/");
        ASSERT_TRUE(icon);
        EXPECT_TRUE(icon->body.empty());
        const FetchResult page =
            fetch_once(test_context(), Entry::Page, "http://" + server.base() + "/");
        ASSERT_TRUE(page);
        EXPECT_EQ(page->title, std::nullopt);
    }
    {
        // The chunk extension ";ext=1" is skipped and only the chunk data forms the archive body.
        ScriptedServer server(
            {{"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n"
              "5;ext=1\r\nhello\r\n0\r\n\r\n"}});
        const FetchResult r =
            fetch_once(test_context(), Entry::Archive, "http://" + server.base() + "/");
        ASSERT_TRUE(r);
        EXPECT_EQ(r->body, "hello");
    }
}

TEST(Fetch, RedirectChains) {
    {
        // /a/x → /b, then "c" resolved against /b gives /c, which answers 200; final_url names the
        // last request.
        ScriptedServer server({{redirect(301, "/b")}, {redirect(302, "c")}, {ok_html("done")}});
        const FetchResult r =
            fetch_once(test_context(), Entry::Page, "http://" + server.base() + "/a/x");
        ASSERT_TRUE(r);
        EXPECT_EQ(r->status, 200);
        EXPECT_EQ(r->final_url.href(), "http://" + server.base() + "/c");
    }
    {
        // Only two redirects are followed: the third reply (303) is returned as the result,
        // final_url stays at /c, and the fourth reply is never requested.
        ScriptedServer server({{redirect(301, "/b")},
                               {redirect(302, "/c")},
                               {redirect(303, "/d")},
                               {ok_html("never")}});
        const FetchResult r =
            fetch_once(test_context(), Entry::Page, "http://" + server.base() + "/a");
        ASSERT_TRUE(r);
        EXPECT_EQ(r->status, 303);
        EXPECT_EQ(r->final_url.href(), "http://" + server.base() + "/c");
        EXPECT_EQ(server.requests().size(), 3u);
    }
    {
        // "next" resolved against /next is /next again; the Host header keeps the name and port
        // from the URL rather than the resolved address.
        ScriptedServer server({{redirect(302, "/next")}, {redirect(302, "next")}, {ok_html("")}});
        const FetchResult r =
            fetch_once(test_context(), Entry::Page,
                       "http://one.lan.test:" + std::to_string(server.port()) + "/a/b");
        ASSERT_TRUE(r);
        const auto requests = server.requests();
        ASSERT_EQ(requests.size(), 3u);
        EXPECT_EQ(request_line(requests[1]), "GET /next HTTP/1.1");
        EXPECT_EQ(request_line(requests[2]), "GET /next HTTP/1.1");
        EXPECT_NE(requests[1].find("Host: one.lan.test:" + std::to_string(server.port())),
                  std::string::npos);
    }
    {
        // A redirect status without Location is returned as an ordinary answer.
        ScriptedServer server({{"HTTP/1.1 302 Found\r\n\r\n"}});
        const FetchResult r =
            fetch_once(test_context(), Entry::Page, "http://" + server.base() + "/");
        ASSERT_TRUE(r);
        EXPECT_EQ(r->status, 302);
    }
}

TEST(Fetch, RelativeRedirectJoinsThePath) {
    // A relative Location replaces the last path segment: "next" against /a/b gives /a/next.
    ScriptedServer server({{redirect(302, "next")}, {ok_html("")}});
    const FetchResult r =
        fetch_once(test_context(), Entry::Page, "http://" + server.base() + "/a/b");
    ASSERT_TRUE(r);
    EXPECT_EQ(request_line(server.requests().at(1)), "GET /a/next HTTP/1.1");
}

TEST(Fetch, RedirectRules) {
    // Another host name: the probe returns the 302, a page fetch follows it.
    auto other_host = [](std::uint16_t port) {
        return redirect(302, "http://two.lan.test:" + std::to_string(port) + "/x");
    };
    {
        // The probe returns the 302 to another host without connecting, shown by target having no
        // connections.
        ScriptedServer target({{ok_html("<title>two</title>")}});
        ScriptedServer server({{other_host(target.port())}});
        const FetchResult r =
            fetch_once(test_context(), Entry::Probe,
                       "http://one.lan.test:" + std::to_string(server.port()) + "/");
        ASSERT_TRUE(r);
        EXPECT_EQ(r->status, 302);
        EXPECT_EQ(target.connections(), 0);
    }
    {
        ScriptedServer target({{ok_html("<title>two</title>")}});
        ScriptedServer server({{other_host(target.port())}});
        const FetchResult r =
            fetch_once(test_context(), Entry::Page,
                       "http://one.lan.test:" + std::to_string(server.port()) + "/");
        ASSERT_TRUE(r);
        EXPECT_EQ(r->title, "two");
        EXPECT_EQ(r->final_url.hostname(), "two.lan.test");
    }
    struct RuleCase {
        const char* location;
        FetchError error;
    };
    // pub.test resolves to a public address and is refused as BlockedAddress; the other Locations
    // fail the same URL rules as check_fetch_url, or do not parse.
    const RuleCase refused[] = {
        {"http://pub.test/", FetchError::BlockedAddress},
        {"ftp://one.lan.test/", FetchError::BadUrl},
        {"http://u:p@one.lan.test/", FetchError::BadUrl},
        {"/x#frag", FetchError::BadUrl},
        {"http://[bad/", FetchError::BadUrl},
    };
    for (const RuleCase& c : refused) {
        ScriptedServer server({{redirect(302, c.location)}});
        const FetchResult r =
            fetch_once(test_context(), Entry::Page, "http://" + server.base() + "/");
        ASSERT_FALSE(r) << c.location;
        EXPECT_EQ(r.error(), c.error) << c.location;
    }
}

// dual.lan.test resolves to ::1 first, yet the peer reported is the IPv4 address.
TEST(Fetch, DualStackNameIsReachedOnItsIpv4Address) {
    ScriptedServer server({{ok_html("")}});
    const FetchResult r = fetch_once(test_context(), Entry::Page,
                                     "http://dual.lan.test:" + std::to_string(server.port()) + "/");
    ASSERT_TRUE(r) << fetch_error_code(r.error());
    EXPECT_EQ(core::ip_text(r->peer_address), "127.0.0.1");
}

TEST(Fetch, AddressErrors) {
    FetchContext strict = test_context();
    strict.allow_loopback = false;
    ScriptedServer server({{ok_html("")}});
    EXPECT_EQ(fetch_once(strict, Entry::Page, "http://" + server.base() + "/").error(),
              FetchError::BlockedAddress);
    // nowhere.test is not in the FakeResolver map, so the lookup fails with host_not_found and the
    // fetch reports Unreachable.
    EXPECT_EQ(fetch_once(test_context(), Entry::Page, "http://nowhere.test/").error(),
              FetchError::Unreachable);
    // A port nobody listens on.
    std::uint16_t closed = 0;
    {
        asio::io_context io;
        // Binding port 0 lets the system pick a free port; the acceptor closes at the end of the
        // block, leaving that port with no listener.
        asio::ip::tcp::acceptor probe(io, {asio::ip::make_address("127.0.0.1"), 0});
        closed = probe.local_endpoint().port();
    }
    EXPECT_EQ(
        fetch_once(test_context(), Entry::Page, "http://127.0.0.1:" + std::to_string(closed) + "/")
            .error(),
        FetchError::Refused);
}

}  // namespace
}  // namespace karvo

/*
 * Checks the request guard. guard_names turns a host name and an allowed-hosts list into names,
 * build_allowed_hosts fills GuardState from them, and request_guard returns a refusal or nothing.
 * The fixture's address_source lambda reads the live addresses vector, so an address added after
 * SetUp is seen by the guard. Refusals are 421 for a Host the server does not answer to, 403 for a
 * state-changing request without the marker or with a foreign origin, and 415 for a body of the
 * wrong type.
 */
#include "src/http/request_guard.hpp"

#include <gtest/gtest.h>

namespace karvo {
namespace {

struct GuardFixture : ::testing::Test {
    // One IPv4 and one link-local IPv6 address stand for the machine's interfaces. The IPv6 one is
    // written out in full yet still matches the Host [fe80::9].
    std::vector<boost::asio::ip::address> addresses{
        boost::asio::ip::make_address("192.168.1.20"),
        boost::asio::ip::make_address("fe80:0:0:0:0:0:0:9")};
    GuardState state;

    void SetUp() override {
        // The host name is trimmed, lowercased and loses its trailing dot. The list is split on
        // commas, each item normalized the same way, and empty items are dropped.
        state.names = guard_names("  NAS-Box.\n", " Box.LAN. ,,fe80::1");
        state.address_source = [this] { return addresses; };
        state.port = 3033;
        // Called last, once names, address source and port are in place.
        build_allowed_hosts(state);
    }

    // The status of the guard's answer, 0 when it lets the request through.
    int check(std::string method, std::string path, std::vector<HttpHeader> headers) {
        Request r;
        r.method = std::move(method);
        r.path = std::move(path);
        r.headers = std::move(headers);
        const auto refusal = request_guard(state, r);
        return refusal ? refusal->status : 0;
    }
};

// In each case localhost comes first, then the host name and its .local form, then the list items
// in order. An item with a port stays one item as written.
TEST(GuardNames, HostNameAndAllowedHostsItems) {
    EXPECT_EQ(guard_names("  NAS-Box.\n", " Box.LAN. ,,fe80::1,box.lan:3033"),
              (std::vector<std::string>{"localhost", "nas-box", "nas-box.local", "box.lan",
                                        "fe80::1", "box.lan:3033"}));
    // A blank host name adds nothing, not even a .local form.
    EXPECT_EQ(guard_names(" \n", std::nullopt), std::vector<std::string>{"localhost"});
    // A list item holding a non-ASCII byte is dropped, not kept as written.
    EXPECT_EQ(guard_names(std::nullopt,
                          "\xff"
                          "box"),
              std::vector<std::string>{"localhost"});
    EXPECT_EQ(media_type_essence(" Application/JSON ; charset=utf-8"), "application/json");
    // Surrounding spaces and any number of trailing dots are removed.
    EXPECT_EQ(normalize_host_name(" Host.Lan... "), "host.lan");
}

// Host must carry the server's port. A space may come before the colon but not after it, and IPv6
// must be in brackets. The port may carry a plus sign or leading zeros if its value is 3033, but
// must be plain digits within range. Zone ids, control bytes and non-ASCII names are refused.
TEST_F(GuardFixture, HostHeaderChecks) {
    const std::pair<const char*, int> cases[] = {
        {"localhost:3033", 0},
        {"LOCALHOST.:3033", 0},
        {"localhost :3033", 0},
        {"localhost: 3033", 421},
        {"localhost", 421},
        {"[::1]:3033", 0},
        {"[0:0:0:0:0:0:0:1]:3033", 0},
        {"::1", 421},
        {"::1:3033", 421},
        {"[::1]x3033", 421},
        {"[::1]:", 421},
        {"[::1", 421},
        {"[fe80::1%eth0]:3033", 421},
        {"localhost:+3033", 0},
        {"localhost:003033", 0},
        {"localhost:3033x", 421},
        {"localhost:", 421},
        {"localhost:-1", 421},
        {"localhost:+", 421},
        {"localhost:65536", 421},
        {"localhost:3034", 421},
        {":3033", 421},
        {"127.0.0.1:3033", 0},
        {"nas-box:3033", 0},
        {"nas-box.local:3033", 0},
        {"box.lan:3033", 0},
        {"[fe80::1]:3033", 0},
        {"192.168.1.20:3033", 0},
        {"[fe80::9]:3033", 0},
        {"example.com:3033", 421},
        {"local\x01host:3033", 421},
        {"bücher:3033", 421},
    };
    for (const auto& [host, status] : cases)
        EXPECT_EQ(check("GET", "/", {{"host", host}}), status) << host;
    // A request with no Host header at all is treated as misdirected.
    EXPECT_EQ(check("GET", "/nowhere", {}), 421);
}

TEST_F(GuardFixture, NewAddressPassesAtOnceAndPort80NeedsNoPort) {
    EXPECT_EQ(check("GET", "/", {{"host", "10.0.0.5:3033"}}), 421);
    addresses.push_back(boost::asio::ip::make_address("10.0.0.5"));
    EXPECT_EQ(check("GET", "/", {{"host", "10.0.0.5:3033"}}), 0);

    // With only the port changed to 80, a Host without any port is accepted, for a name and a
    // bracketed address alike.
    state.port = 80;
    EXPECT_EQ(check("GET", "/", {{"host", "localhost"}}), 0);
    EXPECT_EQ(check("GET", "/", {{"host", "[::1]"}}), 0);
}

// GET and OPTIONS pass even with a foreign origin. Other methods need x-karvo-request to be
// exactly 1. Any origin must be http with the same host and port as the Host header; addresses are
// compared as addresses, so [0::1] matches [::1]. A body, marked by a nonzero or unparsable
// content-length or by transfer-encoding, needs a content type its path allows. The last rows show
// which paths take images, octet-stream or zip.
TEST_F(GuardFixture, StateChangingMethodsNeedOriginHeaderAndBodyType) {
    const HttpHeader host{"host", "localhost:3033"};
    const HttpHeader marker{"x-karvo-request", "1"};
    const HttpHeader json{"content-type", "application/json"};
    const HttpHeader length{"content-length", "2"};
    struct Case {
        const char* method;
        const char* path;
        std::vector<HttpHeader> headers;
        int status;
    };
    const Case cases[] = {
        {"GET", "/api/state", {host, {"origin", "https://evil.example"}}, 0},
        {"OPTIONS", "/api/state", {host}, 0},
        {"POST", "/api/launches", {host, marker}, 0},
        {"POST", "/api/launches", {host}, 403},
        {"POST", "/api/launches", {host, {"x-karvo-request", "true"}}, 403},
        {"POST", "/api/launches", {host, {"x-karvo-request", ""}}, 403},
        {"PATCH", "/x", {host}, 403},
        {"POST", "/api/launches", {host, marker, {"origin", "http://localhost:3033"}}, 0},
        {"POST", "/api/launches", {host, marker, {"origin", "http://LOCALHOST:3033/"}}, 0},
        {"POST", "/api/launches", {host, marker, {"origin", "https://localhost:3033"}}, 403},
        {"POST", "/api/launches", {host, marker, {"origin", "http://localhost"}}, 403},
        {"POST", "/api/launches", {host, marker, {"origin", "http://box.lan:3033"}}, 403},
        {"POST", "/api/launches", {host, marker, {"origin", "null"}}, 403},
        {"POST", "/api/launches", {host, marker, {"origin", "http://localhost:3033\x01"}}, 403},
        {"POST",
         "/api/launches",
         {{"host", "[::1]:3033"}, marker, {"origin", "http://[0::1]:3033"}},
         0},
        {"POST", "/api/launches", {host, marker, {"content-length", "0"}}, 0},
        {"POST", "/api/launches", {host, marker, length, json}, 0},
        {"POST",
         "/api/launches",
         {host, marker, length, {"content-type", "Application/JSON; charset=utf-8"}},
         0},
        {"POST", "/api/launches", {host, marker, length, {"content-type", "text/plain"}}, 415},
        {"POST", "/api/launches", {host, marker, length}, 415},
        {"POST", "/api/launches", {host, marker, {"content-length", ""}}, 415},
        {"DELETE", "/api/bookmarks/1", {host, marker, {"transfer-encoding", "chunked"}}, 415},
        {"PUT",
         "/api/projections/start-page/background/image",
         {host, marker, length, {"content-type", "image/webp"}},
         0},
        {"PUT",
         "/api/projections/start-page/background",
         {host, marker, length, {"content-type", "image/webp"}},
         415},
        {"POST",
         "/api/icons",
         {host, marker, length, {"content-type", "application/octet-stream"}},
         0},
        {"POST",
         "/api/projections/start-page/skins",
         {host, marker, length, {"content-type", "application/zip"}},
         0},
        {"POST",
         "/api/projections/start-page/localesX",
         {host, marker, length, {"content-type", "application/zip"}},
         0},
        {"POST", "/api/icons", {host, marker, length, {"content-type", "application/zip"}}, 415},
    };
    for (const auto& c : cases) {
        // The last header shows in the label only when one was added beyond host and marker.
        const std::string label = std::string(c.method) + " " + c.path + " " +
                                  (c.headers.size() > 2 ? c.headers.back().value : "");
        EXPECT_EQ(check(c.method, c.path, c.headers), c.status) << label;
    }
}

// With the marker missing, the refusal body is the bare reason phrase.
TEST_F(GuardFixture, RefusalIsPlainTextReasonPhrase) {
    Request r;
    r.method = "POST";
    r.path = "/";
    r.headers = {{"host", "localhost:3033"}};
    const auto refusal = request_guard(state, r);
    ASSERT_TRUE(refusal);
    EXPECT_EQ(refusal->status, 403);
    EXPECT_EQ(refusal->body, "Forbidden");
    EXPECT_EQ(refusal->header("content-type"), "text/plain; charset=utf-8");
}

}  // namespace
}  // namespace karvo

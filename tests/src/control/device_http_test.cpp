/*
 * Tests the raw HTTP client used to talk to devices: the exact request head it writes, how it
 * parses status lines, chunked bodies and declared lengths, which targets it refuses, and how call
 * failures map to control errors. Parsing tests call the pure functions on literal bytes. Exchange
 * tests run raw_http_exchange or raw_http_text through run_async against a FakeDevice on loopback,
 * whose request log shows what was actually sent.
 */
#include "src/control/device_http.hpp"

#include <gtest/gtest.h>

#include <boost/asio/ip/address.hpp>

#include "tests/src/control/fake_device.hpp"
#include "tests/src/fetch/loopback_context.hpp"
#include "tests/src/fetch/run_async.hpp"

using namespace karvo;
using karvo::testing::DeviceAnswer;
using karvo::testing::DeviceRequest;
using karvo::testing::FakeDevice;
using karvo::testing::http_reply;

namespace {

// Dereferences without a check, so every URL passed here must parse.
core::Url url(const std::string& text) {
    return *core::parse_url(text);
}

// Drives one raw_http_exchange to completion through run_async. Unless told otherwise it sends GET
// with no extra headers and an empty body.
std::expected<DeviceReply, DeviceCallError> device_exchange(const FetchContext& ctx,
                                                            const std::string& target,
                                                            std::string method = "GET",
                                                            DeviceHeaders headers = {},
                                                            std::string body = {}) {
    return karvo::testing::run_async<std::expected<DeviceReply, DeviceCallError>>(
        [&] { return raw_http_exchange(ctx, url(target), method, headers, body); });
}

TEST(DeviceRequestHead, BytesExact) {
    struct Case {
        std::string url;
        std::string method;
        std::string head;
    };
    // The cases expect the fragment dropped and the query kept, and the port left out of Host when
    // it is 80 and kept otherwise. IPv6 hosts are bracketed, an empty path is sent as /, and the
    // method is sent as given. Extra headers follow User-Agent, and Content-Length is written for
    // every method except an exact GET, so lower-case get still gets one.
    const Case cases[] = {
        {"http://192.168.1.20:80/x?q=1#frag", "GET",
         "GET /x?q=1 HTTP/1.1\r\nHost: 192.168.1.20\r\nConnection: close\r\nUser-Agent: KARVO "
         "UPnP/1.0\r\nA: b\r\n\r\n"},
        {"http://[fd00::12]:8080/x", "POST",
         "POST /x HTTP/1.1\r\nHost: [fd00::12]:8080\r\nConnection: close\r\nUser-Agent: KARVO "
         "UPnP/1.0\r\nA: b\r\nContent-Length: 0\r\n\r\n"},
        {"http://10.0.0.1", "get",
         "get / HTTP/1.1\r\nHost: 10.0.0.1\r\nConnection: close\r\nUser-Agent: KARVO "
         "UPnP/1.0\r\nA: b\r\nContent-Length: 0\r\n\r\n"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(device_request_head(url(c.url), c.method, {{"A", "b"}}, 0), c.head) << c.url;
    }
}

TEST(DeviceReplyReader, StatusLines) {
    struct Case {
        std::string raw;
        std::optional<int> status;
    };
    // The status is the second word of the first line: runs of spaces and a leading plus are
    // accepted, and the value must lie in 0 to 65535. A head without its blank line, an empty
    // reply or a non-ASCII header byte each fail as Unreadable.
    const Case cases[] = {
        {"HTTP/1.1 200\r\n\r\nbody", 200},
        {"HTTP/1.1  +302   Found\r\nLocation: /x\r\n\r\n", 302},
        {"X 65535\r\n\r\n", 65535},
        {"HTTP/1.1 65536\r\n\r\n", std::nullopt},
        {"HTTP/1.1 OK\r\n\r\n", std::nullopt},
        {"HTTP/1.1 +\r\n\r\n", std::nullopt},
        {"HTTP/1.1 -1\r\n\r\n", std::nullopt},
        {"HTTP/1.1\r\n\r\n", std::nullopt},
        {"HTTP/1.1 200\r\n", std::nullopt},
        {"", std::nullopt},
        {"HTTP/1.1 200\r\nX: \xff\r\n\r\n", std::nullopt},
    };
    for (const Case& c : cases) {
        const auto reply = read_device_reply(c.raw);
        EXPECT_EQ(reply.has_value(), c.status.has_value()) << c.raw;
        if (reply && c.status) {
            EXPECT_EQ(reply->status, *c.status) << c.raw;
        }
        if (!reply) {
            EXPECT_TRUE(std::holds_alternative<device_call::Unreadable>(reply.error()));
        }
    }
    EXPECT_EQ(read_device_reply("HTTP/1.1 200\r\n\r\nbody")->body, "body");
}

TEST(DeviceReplyReader, Chunked) {
    struct Case {
        std::string body;
        std::optional<std::string> data;
    };
    // Sizes are hex with optional ;extensions, a leading plus and spaces, and reading stops at the
    // zero chunk, ignoring what follows. The two bytes after each chunk's data are skipped
    // unchecked: in the A case ten bytes are taken, XX is passed over and 0 ends the body. In
    // abcd0 the skip takes 0 and CR, and the lone LF left over is no size. Sizes near or past 64
    // bits fail.
    const Case cases[] = {
        {"4\r\nabcd\r\n0\r\n\r\n", "abcd"},
        {"4\r\nabcd\r\n", std::nullopt},
        {"4;name=v\r\nabcd\r\n+0\r\ntrailer", "abcd"},
        {"+2 \r\nab\r\n1\r\nc\r\n0\r\n", "abc"},
        {" A\r\n0123456789XX0\r\n", "0123456789"},
        {"4\r\nabcd0\r\n", std::nullopt},
        {"+\r\n", std::nullopt},
        {"-1\r\n", std::nullopt},
        {"\r\n", std::nullopt},
        {"g\r\n", std::nullopt},
        {"ffffffffffffffff\r\nab\r\n0\r\n", std::nullopt},
        {"fffffffffffffffe\r\nab\r\n0\r\n", std::nullopt},
        {"10000000000000000\r\n", std::nullopt},
        {"\xff\r\n", std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(decode_chunked_reply(c.body), c.data) << c.body;
    // Transfer-Encoding is matched without regard to case and anywhere in a comma list, so gzip,
    // Chunked still gets its chunked body decoded. A chunked body cut off before its zero chunk
    // fails the whole read.
    const auto reply = read_device_reply(
        "HTTP/1.1 200 OK\r\ntransfer-encoding: gzip, Chunked\r\n\r\n1\r\nz\r\n0\r\n\r\n");
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->body, "z");
    EXPECT_FALSE(read_device_reply("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n1\r\nz"));
}

TEST(DeviceReplyReader, WholeBeforeTheEndOfStream) {
    struct Case {
        std::string raw;
        bool whole;
    };
    const std::string chunked = "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n";
    // Content-Length is matched without regard to case and may carry spaces, and repeated equal
    // values count as one. When chunked encoding is declared it decides completeness over any
    // Content-Length. The zero chunk's line is enough, without the final blank line.
    const Case cases[] = {
        {"HTTP/1.1 200 OK\r\nContent-Length: 4\r\n", false},
        {"HTTP/1.1 200 OK\r\nContent-Length: 4\r\n\r\nabc", false},
        {"HTTP/1.1 200 OK\r\nContent-Length: 4\r\n\r\nabcd", true},
        {"HTTP/1.1 200 OK\r\nCONTENT-LENGTH:0 \r\n\r\n", true},
        {"HTTP/1.1 200 OK\r\nContent-Length: 2\r\nContent-Length: 2\r\n\r\nab", true},
        // Lengths that do not read or disagree declare nothing: read to the end of stream.
        {"HTTP/1.1 200 OK\r\nContent-Length: 2\r\nContent-Length: 3\r\n\r\nabc", false},
        {"HTTP/1.1 200 OK\r\nContent-Length: 2x\r\n\r\nab", false},
        {"HTTP/1.1 200 OK\r\nContent-Length:\r\n\r\n", false},
        {"HTTP/1.1 200 OK\r\n\r\nwhatever", false},
        {chunked + "\r\n4\r\nabcd\r\n", false},
        {chunked + "\r\n4\r\nabcd\r\n0\r\n", true},
        {chunked + "Content-Length: 1\r\n\r\n1\r\nz\r\n", false},
        // Malformed already: waiting longer cannot mend it.
        {chunked + "\r\nzz\r\n", true},
    };
    for (const Case& c : cases) EXPECT_EQ(device_reply_whole(c.raw), c.whole) << c.raw;
    // Bytes past the declared body are not part of it; a short body at the end of stream is.
    EXPECT_EQ(read_device_reply("HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nabcd")->body, "ab");
    EXPECT_EQ(read_device_reply("HTTP/1.1 200 OK\r\nContent-Length: 9\r\n\r\nabcd")->body, "abcd");
}

TEST(DeviceHttp, RefusedTargetsSendNothing) {
    FakeDevice device([](const DeviceRequest&) { return DeviceAnswer{http_reply(200, "x")}; });
    const std::string port = std::to_string(device.port());
    // The targets are a host name rather than an address, an https URL, a public address,
    // link-local v4 and v6 addresses, another loopback address and a multicast address. Each must
    // fail as Unreachable.
    const std::string targets[] = {
        "http://localhost:" + port + "/", "https://127.0.0.1:" + port + "/",
        "http://8.8.8.8:" + port + "/",   "http://169.254.1.1:" + port + "/",
        "http://[fe80::1]:" + port + "/", "http://127.0.0.2:" + port + "/",
        "http://224.0.0.1:" + port + "/",
    };
    const FetchContext ctx =
        karvo::testing::loopback_fetch_context({boost::asio::ip::make_address("127.0.0.2")});
    for (const std::string& target : targets) {
        const auto got = device_exchange(ctx, target);
        ASSERT_FALSE(got) << target;
        EXPECT_TRUE(std::holds_alternative<device_call::Unreachable>(got.error())) << target;
    }
    // With loopback turned off even the device's own address is refused. The empty request log
    // shows that no request reached the device for any target.
    FetchContext strict = karvo::testing::loopback_fetch_context();
    strict.allow_loopback = false;
    EXPECT_FALSE(device_exchange(strict, device.base() + "/"));
    EXPECT_TRUE(device.requests().empty());
}

TEST(DeviceHttp, ExchangeOnLoopback) {
    FakeDevice device([](const DeviceRequest& r) {
        if (r.path() == "/redirect") {
            return DeviceAnswer{http_reply(302, "", "Location: http://127.0.0.1:1/\r\n")};
        }
        if (r.path() == "/exact") {
            const std::string head = "HTTP/1.1 200 OK\r\n\r\n";
            // This head is 19 bytes, so the reply is exactly kDeviceReplyLimit bytes and its body
            // is the limit minus 19, the size checked below. One byte more makes the reply
            // Unreadable.
            return DeviceAnswer{head + std::string(kDeviceReplyLimit - head.size(), 'a')};
        }
        if (r.path() == "/over") {
            const std::string head = "HTTP/1.1 200 OK\r\n\r\n";
            return DeviceAnswer{head + std::string(kDeviceReplyLimit + 1 - head.size(), 'a')};
        }
        if (r.path() == "/latin") return DeviceAnswer{http_reply(200, "caf\xe9")};
        return DeviceAnswer{http_reply(200, r.body)};
    });
    const FetchContext ctx = karvo::testing::loopback_fetch_context();
    auto echoed = device_exchange(ctx, device.base() + "/echo", "POST", {{"X-A", "1"}}, "ping");
    ASSERT_TRUE(echoed);
    EXPECT_EQ(echoed->body, "ping");
    const auto heads = device.requests();
    ASSERT_EQ(heads.size(), 1u);
    EXPECT_EQ(heads[0].head,
              "POST /echo HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(device.port()) +
                  "\r\nConnection: close\r\nUser-Agent: KARVO UPnP/1.0\r\nX-A: "
                  "1\r\nContent-Length: 4\r\n\r\n");
    // The 302 comes back as the result and is not followed: the log grows only from one to two
    // requests.
    const auto redirect = device_exchange(ctx, device.base() + "/redirect");
    ASSERT_TRUE(redirect);
    EXPECT_EQ(redirect->status, 302);
    EXPECT_EQ(device.requests().size(), 2u);
    const auto exact = device_exchange(ctx, device.base() + "/exact");
    ASSERT_TRUE(exact);
    EXPECT_EQ(exact->body.size(), kDeviceReplyLimit - 19);
    const auto over = device_exchange(ctx, device.base() + "/over");
    ASSERT_FALSE(over);
    EXPECT_TRUE(std::holds_alternative<device_call::Unreadable>(over.error()));
    // raw_http_text turns the body into UTF-8 text: the byte that is not valid UTF-8 comes back as
    // the three-byte replacement character.
    const auto text = karvo::testing::run_async<std::expected<DeviceText, DeviceCallError>>(
        [&] { return raw_http_text(ctx, url(device.base() + "/latin"), "GET", {}, ""); });
    ASSERT_TRUE(text);
    EXPECT_EQ(text->body, "caf\xef\xbf\xbd");
}

TEST(DeviceHttp, KeptOpenEndsWithTheDeclaredBody) {
    // Devices keep the connection open after their answer; the body they declared ends it.
    const std::string chunked = "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n";
    const std::string answers[] = {http_reply(200, "done"),
                                   chunked + "2\r\ndo\r\n2\r\nne\r\n0\r\n\r\n"};
    for (const std::string& answer : answers) {
        // A fresh device is made for each answer. The 60 s hold would stall the test if the client
        // waited for the end of stream instead of the declared length or the zero chunk.
        FakeDevice device([&](const DeviceRequest&) {
            return DeviceAnswer{answer, std::chrono::milliseconds(60000)};
        });
        const auto got =
            device_exchange(karvo::testing::loopback_fetch_context(), device.base() + "/", "POST");
        ASSERT_TRUE(got) << answer;
        EXPECT_EQ(got->body, "done");
    }
}

TEST(DeviceHttp, KeptOpenIsTimeoutAndClosedPortUnreachable) {
    // Without a declared length only the end of stream ends the reply.
    FakeDevice device([](const DeviceRequest&) {
        return DeviceAnswer{"HTTP/1.1 200 OK\r\n\r\ndone", std::chrono::milliseconds(6000)};
    });
    const auto held =
        device_exchange(karvo::testing::loopback_fetch_context(), device.base() + "/");
    ASSERT_FALSE(held);
    EXPECT_TRUE(std::holds_alternative<device_call::Timeout>(held.error()));
    const auto refused =
        device_exchange(karvo::testing::loopback_fetch_context(), "http://127.0.0.1:1/");
    ASSERT_FALSE(refused);
    EXPECT_TRUE(std::holds_alternative<device_call::Unreachable>(refused.error()));
}

TEST(DeviceCallError, ControlErrors) {
    struct Case {
        DeviceCallError error;
        ControlErrorKind kind;
        std::string message;
    };
    // Faults 401 and 701 mean the action is unavailable. Every other code, negative ones included,
    // is a protocol error whose message carries the code.
    const Case cases[] = {
        {device_call::Unreachable{}, ControlErrorKind::EndpointUnreachable, "device unreachable"},
        {device_call::Timeout{}, ControlErrorKind::Timeout, "device did not answer in time"},
        {device_call::Fault{401, "x"}, ControlErrorKind::ActionUnavailable,
         "device rejected the action (401)"},
        {device_call::Fault{701, ""}, ControlErrorKind::ActionUnavailable,
         "device rejected the action (701)"},
        {device_call::Fault{402, "x"}, ControlErrorKind::ProtocolError, "device error 402"},
        {device_call::Fault{-5, ""}, ControlErrorKind::ProtocolError, "device error -5"},
        {device_call::Unreadable{}, ControlErrorKind::ProtocolError, "unreadable reply"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(device_error_to_control_error(c.error), (ControlError{c.kind, c.message}));
    }
}

}  // namespace

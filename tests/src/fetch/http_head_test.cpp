/*
 * Tests the HTTP/1.1 helpers behind fetch: build_request, parse_response_head, find_head_end, the
 * Content-Type and encoding predicates, decode_chunked, and content_accepted and finish_exchange,
 * which turn a parsed head and body into a result for each AcceptKind. The cases pin exact request
 * bytes and the limits: a 16,384-byte head, a 262,144-byte image body, and text cut at 65,536
 * bytes. A last test feeds 3,000 seeded random strings to the parsers, requiring only that they
 * return.
 */
#include "src/fetch/http_head.hpp"

#include <gtest/gtest.h>

#include <random>
#include <string>

#include "src/fetch/exchange.hpp"

namespace karvo {
namespace {

core::Url url_of(const std::string& text) {
    return core::parse_url(text).value();
}

// The host is lower-cased, a default port (80 for http, 443 for https) is left out of Host, a bare
// "?" is kept, a fragment is dropped and IPv6 hosts stay bracketed; each AcceptKind sets its own
// Accept line.
TEST(BuildRequest, ByteExact) {
    EXPECT_EQ(build_request(url_of("http://Dev.Lan:8080/a/b?x=1"), "", AcceptKind::Page).value(),
              "GET /a/b?x=1 HTTP/1.1\r\nHost: dev.lan:8080\r\nUser-Agent: KARVO/0.1\r\n"
              "Accept: text/html\r\nAccept-Encoding: identity\r\nConnection: close\r\n\r\n");
    EXPECT_EQ(build_request(url_of("http://dev.lan:80/p?"), "", AcceptKind::Text).value(),
              "GET /p? HTTP/1.1\r\nHost: dev.lan\r\nUser-Agent: KARVO/0.1\r\n"
              "Accept: text/plain\r\nAccept-Encoding: identity\r\nConnection: close\r\n\r\n");
    EXPECT_EQ(
        build_request(url_of("https://[fd00::1]:443/#f"), "X-A: 1\r\n", AcceptKind::Image).value(),
        "GET / HTTP/1.1\r\nHost: [fd00::1]\r\nUser-Agent: KARVO/0.1\r\nAccept: image/png, "
        "image/jpeg, image/webp, image/x-icon, */*;q=0.1\r\nAccept-Encoding: "
        "identity\r\nConnection: close\r\nX-A: 1\r\n\r\n");
    // The extra header block goes after Connection: close, and a user-agent header in it, in any
    // case, removes the default User-Agent line.
    EXPECT_EQ(build_request(url_of("http://h.lan/"), "X-A: 1\r\nuser-AGENT: probe\r\n",
                            AcceptKind::Archive)
                  .value(),
              "GET / HTTP/1.1\r\nHost: h.lan\r\nAccept: application/gzip, "
              "application/octet-stream, */*;q=0.1\r\nAccept-Encoding: identity\r\nConnection: "
              "close\r\nX-A: 1\r\nuser-AGENT: probe\r\n\r\n");
    // A scheme other than http or https gives BadUrl.
    EXPECT_EQ(build_request(url_of("mailto:x@y"), "", AcceptKind::Page).error(),
              FetchError::BadUrl);
}

struct HeadCase {
    const char* name;
    std::string head;
    std::expected<std::uint16_t, FetchError> status;
};

TEST(ParseResponseHead, StatusLines) {
    // The first word must start with "HTTP/" and anything may follow the slash; the status takes
    // an optional "+" and any value up to 65535 (999 is kept), while 65536 or non-digits give
    // Protocol.
    const HeadCase cases[] = {
        {"empty head", "", std::unexpected(FetchError::Protocol)},
        {"HTTP/1.0", "HTTP/1.0 200 OK", 200},
        {"no reason phrase", "HTTP/1.1 404", 404},
        {"bare HTTP/", "HTTP/ 204", 204},
        {"plus sign", "HTTP/1.1 +302 Found", 302},
        {"out of range is kept", "HTTP/1.1 999 Odd", 999},
        {"over 16 bits", "HTTP/1.1 65536 X", std::unexpected(FetchError::Protocol)},
        {"ICY", "ICY 200 OK", std::unexpected(FetchError::Protocol)},
        {"no status", "HTTP/1.1", std::unexpected(FetchError::Protocol)},
        {"letters in status", "HTTP/1.1 2x0 OK", std::unexpected(FetchError::Protocol)},
        {"short first word", "HTTP 200", std::unexpected(FetchError::Protocol)},
    };
    for (const HeadCase& c : cases) {
        const auto head = parse_response_head(c.head);
        if (c.status) {
            ASSERT_TRUE(head) << c.name;
            EXPECT_EQ(head->status, *c.status) << c.name;
        } else {
            EXPECT_EQ(head.error(), c.status.error()) << c.name;
        }
    }
}

// Names are trimmed and lower-cased, values trimmed, lines without a colon skipped, and a value is
// split only at its first colon; both x-dup lines are kept, and header_value returns the first, so
// 4 headers remain.
TEST(ParseResponseHead, HeadersInOrderTrimmedAndLowerCased) {
    const auto head = parse_response_head(
        "HTTP/1.1 200 OK\r\n Content-Type :  text/HTML \r\nno colon\r\nX-Dup: 1\r\nx-dup: 2\r\n"
        "Location: /a:b");
    ASSERT_TRUE(head);
    EXPECT_EQ(header_value(head->headers, "content-type"), "text/HTML");
    EXPECT_EQ(header_value(head->headers, "x-dup"), "1");
    EXPECT_EQ(header_value(head->headers, "location"), "/a:b");
    EXPECT_EQ(header_value(head->headers, "missing"), std::nullopt);
    EXPECT_EQ(head->headers.size(), 4u);
}

// The result is the offset where CR LF CR LF starts, e.g. 12 for "HTTP/1.1 200", and nullopt while
// it is missing.
TEST(FindHeadEnd, Limits) {
    EXPECT_EQ(find_head_end("HTT").value(), std::nullopt);
    EXPECT_EQ(find_head_end("\r\n\r\n").value(), 0u);
    EXPECT_EQ(find_head_end("HTTP/1.1 200\r\n\r\nbody").value(), 12u);
    // A line already past the limit gives TooLarge even before the blank line arrives; 16,384
    // bytes ahead of the terminator is still accepted.
    const std::string line = "HTTP/1.1 200 OK\r\nX: " + std::string(20'000, 'a');
    EXPECT_EQ(find_head_end(line).error(), FetchError::TooLarge);
    EXPECT_EQ(find_head_end(line + "\r\n\r\n").error(), FetchError::TooLarge);
    const std::string at_limit = std::string(16'384, 'a') + "\r\n\r\n";
    EXPECT_EQ(find_head_end(at_limit).value(), 16'384u);
}

TEST(HeaderTests, ContentRules) {
    // A missing Content-Type counts as both HTML and text; matching ignores case and parameters,
    // and application/octet-stream counts as text.
    EXPECT_TRUE(content_type_is_html(std::nullopt));
    EXPECT_TRUE(content_type_is_html("application/XHTML+xml"));
    EXPECT_TRUE(content_type_is_html("text/XML"));
    EXPECT_FALSE(content_type_is_html("text/plain"));
    EXPECT_TRUE(content_type_is_text(std::nullopt));
    EXPECT_TRUE(content_type_is_text("Text/Plain; charset=utf-8"));
    EXPECT_TRUE(content_type_is_text("application/octet-stream"));
    EXPECT_FALSE(content_type_is_text("text/html"));
    // A missing, empty or IDENTITY encoding counts as identity; is_chunked finds chunked anywhere
    // in a list, in any case.
    EXPECT_FALSE(content_encoding_not_identity(std::nullopt));
    EXPECT_FALSE(content_encoding_not_identity(""));
    EXPECT_FALSE(content_encoding_not_identity("IDENTITY"));
    EXPECT_TRUE(content_encoding_not_identity("gzip"));
    EXPECT_TRUE(is_chunked("gzip, Chunked"));
    EXPECT_FALSE(is_chunked(std::nullopt));
}

struct ChunkCase {
    const char* name;
    std::string raw;
    std::size_t limit;
    std::string decoded;
};

TEST(DecodeChunked, Cases) {
    // A size line that is not hex, is negative or overflows 64 bits ends decoding and keeps what
    // came before; a size larger than the data takes what remains.
    const ChunkCase cases[] = {
        {"extension ignored", "5;ext=1\r\nhello\r\n0\r\n\r\n", 100, "hello"},
        {"two chunks, upper-case hex", "3\r\nabc\r\nA\r\n0123456789\r\n0\r\n", 100,
         "abc0123456789"},
        {"non-hex size ends", "3\r\nabc\r\nzz\r\nmore\r\n", 100, "abc"},
        {"plus sign allowed", "+3\r\nabc\r\n0\r\n", 100, "abc"},
        {"lone plus ends", "+\r\nabc\r\n", 100, ""},
        {"minus ends", "-3\r\nabc\r\n", 100, ""},
        {"64-bit overflow ends", "10000000000000000\r\nabc\r\n", 100, ""},
        {"huge size takes what remains", "ffffffffffffffff\r\nabc", 100, "abc"},
        {"cut-off data", "5\r\nab", 100, "ab"},
        {"no line end", "5", 100, ""},
        {"limit reached stops", "3\r\nabc\r\n3\r\ndef\r\n0\r\n", 2, "abc"},
        {"padded size", " 3 \r\nabc\r\n0\r\n", 100, "abc"},
        {"invalid UTF-8 size line", "\xFF\r\nabc\r\n", 100, ""},
        {"separator bytes not checked", "3\r\nabcXY2\r\nde\r\n0\r\n", 100, "abcde"},
    };
    for (const ChunkCase& c : cases) EXPECT_EQ(decode_chunked(c.raw, c.limit), c.decoded) << c.name;
}

ResponseHead head_of(const std::string& text) {
    return parse_response_head(text).value();
}

TEST(FinishExchange, ByKind) {
    // The control byte in the Server value is removed, giving "webbox".
    const ResponseHead ok = head_of(
        "HTTP/1.1 200 OK\r\nServer: web\x01"
        "box");
    const std::string page = "<title>T</title><link rel=icon href=/i.png>";
    // With the third argument false, no title or icon links are taken from the same body; a Probe
    // keeps the body, a Page does not.
    auto r = finish_exchange(AcceptKind::Page, ok, true, page, false).value();
    EXPECT_EQ(r.title, "T");
    EXPECT_EQ(r.icon_links.size(), 1u);
    EXPECT_TRUE(r.body.empty());
    EXPECT_EQ(r.server, "webbox");
    r = finish_exchange(AcceptKind::Probe, ok, true, page, false).value();
    EXPECT_EQ(r.body, page);
    r = finish_exchange(AcceptKind::Page, ok, false, page, false).value();
    EXPECT_EQ(r.title, std::nullopt);
    EXPECT_TRUE(r.icon_links.empty());

    // Location is trimmed, and a 301 is not accepted as content, so no title is taken.
    const ResponseHead moved = head_of("HTTP/1.1 301 Moved\r\nLocation:  /next ");
    EXPECT_FALSE(content_accepted(AcceptKind::Page, 301, moved.headers));
    r = finish_exchange(AcceptKind::Page, moved, false, page, false).value();
    EXPECT_EQ(r.location, "/next");
    EXPECT_EQ(r.title, std::nullopt);

    const ResponseHead gzip = head_of("HTTP/1.1 200 OK\r\nContent-Encoding: gzip");
    EXPECT_FALSE(content_accepted(AcceptKind::Image, 200, gzip.headers));
    // For Archive, 204, 304 and any 3xx are refused as content.
    for (std::uint16_t status : {204, 304, 300, 399}) {
        EXPECT_FALSE(content_accepted(AcceptKind::Archive, status, ok.headers)) << status;
    }
    const ResponseHead html = head_of("HTTP/1.1 200 OK\r\nContent-Type: text/html");
    // A text fetch refuses text/html, while an image fetch does not check Content-Type.
    EXPECT_FALSE(content_accepted(AcceptKind::Text, 200, html.headers));
    EXPECT_TRUE(content_accepted(AcceptKind::Image, 200, html.headers));

    const std::string exact(262'144, 'x');
    EXPECT_EQ(finish_exchange(AcceptKind::Image, ok, true, exact, false).value().body.size(),
              262'144u);
    // One byte over 262,144 fails an image with TooLarge.
    EXPECT_EQ(finish_exchange(AcceptKind::Image, ok, true, exact + "x", false).error(),
              FetchError::TooLarge);
    // With the fifth argument true, an Archive fails with TooLarge even for one byte, while Text
    // is cut to 65,536 bytes instead.
    EXPECT_EQ(finish_exchange(AcceptKind::Archive, ok, true, "x", true).error(),
              FetchError::TooLarge);
    const std::string long_text(70'000, 't');
    EXPECT_EQ(finish_exchange(AcceptKind::Text, ok, true, long_text, true).value().body.size(),
              65'536u);
}

TEST(HttpHead, RandomAndTruncatedInputStayInBounds) {
    // A fixed seed keeps the random inputs the same on every run; the decode limit varies from 0
    // to 63.
    std::mt19937 rng(103);
    const std::string alphabet = "HTTP/1.1 200\r\n:;+-0123456789abcdefABCDEF \t\xFF";
    for (int round = 0; round < 3000; ++round) {
        std::string data;
        const int length = static_cast<int>(rng() % 120);
        for (int i = 0; i < length; ++i) data += alphabet[rng() % alphabet.size()];
        (void)find_head_end(data);
        (void)parse_response_head(data);
        (void)decode_chunked(data, rng() % 64);
    }
}

}  // namespace
}  // namespace karvo

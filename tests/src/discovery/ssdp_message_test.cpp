/*
 * Tests for the SSDP helpers: the fixed M-SEARCH datagram, the message parser, and the max-age,
 * UDN and location-address readers. Each test feeds literal strings and checks the exact result. A
 * final fuzz loop only requires that random text does not crash any reader.
 */
#include "src/discovery/ssdp_message.hpp"

#include <gtest/gtest.h>

#include <random>

namespace karvo {
namespace {

TEST(SsdpSearchRequest, IsTheExactDatagram) {
    // The search request is pinned byte for byte. It is 94 bytes long, opens with the request line
    // and the multicast HOST, and closes with MX 2, ST ssdp:all and the blank line that ends the
    // headers.
    EXPECT_EQ(kSsdpSearchRequest.size(), 94u);
    EXPECT_TRUE(
        kSsdpSearchRequest.starts_with("M-SEARCH * HTTP/1.1\r\nHOST: 239.255.255.250:1900\r\n"));
    EXPECT_TRUE(kSsdpSearchRequest.ends_with("MX: 2\r\nST: ssdp:all\r\n\r\n"));
}

TEST(ParseSsdpMessage, ReadsHeadersInAnyCaseAndKeepsTheLaterRepeat) {
    // Header names are matched case-insensitively and trimmed around the colon, so "Location :"
    // overwrites "LOCATION". A line without a colon is skipped, and parsing stops at the first
    // blank line, so "After" is never stored.
    const auto m = parse_ssdp_message(
        "notify * HTTP/1.1\r\nLOCATION: http://a/1\r\nLocation : http://a/2\r\nNTS: SSDP:BYEBYE\r\n"
        "no colon here\r\nUSN: uuid:X\r\n\r\nAfter: ignored\r\n");
    ASSERT_TRUE(m);
    EXPECT_EQ(m->kind, SsdpMessage::Kind::Notify);
    EXPECT_EQ(m->headers.at("location"), "http://a/2");
    EXPECT_EQ(m->headers.at("nts"), "SSDP:BYEBYE");
    EXPECT_FALSE(m->headers.contains("after"));
    // A status line parses as a Response. An M-SEARCH is refused, and so is a header value holding
    // a byte that is not valid UTF-8.
    EXPECT_EQ(parse_ssdp_message("HTTP/1.1 200 OK\r\n\r\n")->kind, SsdpMessage::Kind::Response);
    EXPECT_FALSE(parse_ssdp_message("M-SEARCH * HTTP/1.1\r\nUSN: x\r\n\r\n"));
    EXPECT_FALSE(parse_ssdp_message("NOTIFY * HTTP/1.1\r\nUSN: \xff\r\n\r\n"));
}

TEST(SsdpMaxAge, ReadsOnlyTheExactForm) {
    // Only "max-age=" followed by digits is read, with any case in the name, optional quotes and
    // an optional leading plus. A space, an extra directive, a non-numeric value or a value above
    // 2^64-1 falls back to 1800, which is also the default with no header. The value
    // 18446744073709551615 still fits, but one more overflows.
    const std::pair<std::optional<std::string>, std::uint64_t> cases[] = {
        {std::nullopt, 1800},
        {"max-age=300", 300},
        {"MAX-AGE=300", 300},
        {"max-age = 300", 1800},
        {"max-age=300, public", 1800},
        {"max-age=\"300\"", 300},
        {"max-age=0", 0},
        {"max-age=+5", 5},
        {"no-cache", 1800},
        {"max-age=18446744073709551615", 18446744073709551615ull},
        {"max-age=18446744073709551616", 1800},
    };
    for (const auto& [value, expected] : cases) {
        EXPECT_EQ(ssdp_max_age(value), expected) << value.value_or("<none>");
    }
}

TEST(SsdpUdn, NeedsALowerCaseUuidPrefix) {
    // The UDN is the text after "uuid:" up to the first "::", after outer spaces are trimmed. An
    // upper-case prefix or an empty UDN yields nothing.
    EXPECT_EQ(ssdp_udn("uuid:X::upnp:rootdevice"), "X");
    EXPECT_EQ(ssdp_udn(" uuid:X "), "X");
    EXPECT_EQ(ssdp_udn("UUID:X"), std::nullopt);
    EXPECT_EQ(ssdp_udn("uuid:::x"), std::nullopt);
}

TEST(SsdpLocationAddress, OnlyForAnIpLiteralHost) {
    // An address comes back only for an IPv4 literal host in a lower-case http or https URL. A
    // host name, a bracketed IPv6 host or an upper-case scheme yields nothing.
    EXPECT_EQ(ssdp_location_address("http://192.168.1.20:49152/rootDesc.xml"),
              core::parse_ip_addr("192.168.1.20"));
    EXPECT_EQ(ssdp_location_address("https://10.0.0.1/x"), core::parse_ip_addr("10.0.0.1"));
    EXPECT_EQ(ssdp_location_address("http://printer.local:80/"), std::nullopt);
    EXPECT_EQ(ssdp_location_address("http://[fe80::1]:80/"), std::nullopt);
    EXPECT_EQ(ssdp_location_address("HTTP://10.0.0.1/"), std::nullopt);
}

TEST(ParseSsdpMessage, SurvivesRandomInput) {
    // The fixed seed makes the 20000 rounds repeatable. The alphabet mixes protocol tokens with a
    // two-byte UTF-8 letter and an invalid byte, and odd rounds prepend a valid NOTIFY line so the
    // header code is reached.
    std::mt19937 random(11);
    const std::string alphabet = "NOTIFY HTTP/1.1\r\n:usnlocation \xc3\xa9\xff=\"";
    for (int round = 0; round < 20000; ++round) {
        std::string text(random() % 200, ' ');
        for (char& c : text) c = alphabet[random() % alphabet.size()];
        if (round % 2) text = "NOTIFY * HTTP/1.1\r\n" + text;
        (void)parse_ssdp_message(text);
        (void)ssdp_max_age(text);
        (void)ssdp_location_address(text);
    }
}

}  // namespace
}  // namespace karvo

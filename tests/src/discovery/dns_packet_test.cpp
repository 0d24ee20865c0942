/*
 * Exercises the DNS message reader and the query builder. Responses built with DnsWriter must
 * parse into typed records, and compression pointers must be followed and labels escaped. Looping
 * or out-of-range pointers must be refused, and truncated or random input must never crash the
 * parser. Built queries are read back through the same parser, and every name comes back fully
 * qualified with a trailing dot.
 */
#include "src/discovery/dns_packet.hpp"

#include <gtest/gtest.h>

#include <random>

#include "tests/src/discovery/dns_writer.hpp"

namespace karvo {
namespace {

using testing::DnsWriter;

TEST(ParseDnsMessage, ReadsTheRecordsOfAResponse) {
    const auto bytes = DnsWriter()
                           .ptr("_http._tcp.local", "nas._http._tcp.local")
                           .srv("nas._http._tcp.local", 8080, "nas.local")
                           .txt("nas._http._tcp.local", {"path=/", "flag"})
                           .a("nas.local", {192, 168, 1, 20})
                           .bytes();
    // The writer emits names without trailing dots, yet every parsed name carries one.
    const auto message = parse_dns_message(bytes);
    ASSERT_TRUE(message) << message.error();
    EXPECT_TRUE(message->response);
    ASSERT_EQ(message->records.size(), 4u);
    // 4500 is the default TTL that DnsWriter::ptr writes.
    EXPECT_EQ(message->records[0],
              (DnsRecord{"_http._tcp.local.", 4500, dns::Ptr{"nas._http._tcp.local."}}));
    // The SRV priority and weight are the two zeros the writer always emits before the port.
    EXPECT_EQ(message->records[1].data, DnsData(dns::Srv{0, 0, 8080, "nas.local."}));
    EXPECT_EQ(message->records[2].data, DnsData(dns::Txt{{"path=/", "flag"}}));
    EXPECT_EQ(message->records[3].data, DnsData(dns::A{{192, 168, 1, 20}}));
}

TEST(ParseDnsMessage, FollowsBackwardPointersAndEscapesLabels) {
    // The owner "My NAS.x" written as one label holding a dot and a space, then a pointer to
    // the type name written before it.
    DnsWriter writer;
    writer.ptr("_http._tcp.local", "a.local");  // the type name starts at offset 12
    // Writes a TXT record with an empty owner and never calls end_record. Its data length
    // therefore stays zero, and the packet ends right after the length field.
    writer.record("", 16, 10);
    auto bytes = writer.bytes();
    // Replace the empty owner of the second record by the label "My NAS.x" and a pointer.
    const std::string label = "My NAS.x";
    std::vector<std::uint8_t> owner{static_cast<std::uint8_t>(label.size())};
    owner.insert(owner.end(), label.begin(), label.end());
    owner.push_back(0xC0);
    // 12 is where _http._tcp.local begins, so the new owner becomes the escaped label followed by
    // that name.
    owner.push_back(12);
    const std::size_t at = bytes.size() - 11;  // the empty owner's single zero byte
    // The owner sits 11 bytes from the end because its zero byte is followed by type, class, TTL
    // and data length: 2 + 2 + 4 + 2 = 10 bytes.
    bytes.erase(bytes.begin() + static_cast<std::ptrdiff_t>(at));
    bytes.insert(bytes.begin() + static_cast<std::ptrdiff_t>(at), owner.begin(), owner.end());
    const auto message = parse_dns_message(bytes);
    ASSERT_TRUE(message) << message.error();
    // The space and the dot inside the one label are escaped with backslashes, so the presentation
    // form still splits into the right labels.
    EXPECT_EQ(message->records[1].name, "My\\ NAS\\.x._http._tcp.local.");
    const auto labels = dns_name_labels(message->records[1].name);
    ASSERT_TRUE(labels);
    // dns_name_labels undoes the escaping and gives the raw label back, dot and space included.
    EXPECT_EQ(labels->front(), label);
}

TEST(ParseDnsMessage, RefusesLoopsAndPointersOutOfRange) {
    // One answer whose owner is a pointer to itself, then one pointing past the end.
    std::vector<std::uint8_t> self{0,    0,  0x84, 0, 0, 0, 0, 1, 0, 0, 0, 0,
                                   0xC0, 12, 0,    1, 0, 1, 0, 0, 0, 1, 0, 0};
    // A name whose pointer aims at itself must be rejected instead of being followed forever.
    EXPECT_FALSE(parse_dns_message(self));
    auto past = self;
    // Only the pointer's target changes, so it now aims beyond the 24-byte packet.
    past[13] = 200;
    EXPECT_FALSE(parse_dns_message(past));
    // Two names pointing at each other.
    std::vector<std::uint8_t> pair{0,    0,  0x84, 0, 0, 2, 0,    0,  0, 0, 0, 0,
                                   0xC0, 18, 0,    1, 0, 1, 0xC0, 12, 0, 1, 0, 1};
    // The two pointers form a cycle of length two, which must be detected as well.
    EXPECT_FALSE(parse_dns_message(pair));
}

TEST(ParseDnsMessage, SurvivesTruncatedAndRandomPackets) {
    const auto good = DnsWriter()
                          .ptr("_http._tcp.local", "nas._http._tcp.local")
                          .srv("nas._http._tcp.local", 80, "nas.local")
                          .txt("nas._http._tcp.local", {"a=b"})
                          .a("nas.local", {10, 0, 0, 1})
                          .bytes();
    // Every proper prefix of a valid packet, the empty one included, must fail to parse.
    for (std::size_t n = 0; n < good.size(); ++n) {
        EXPECT_FALSE(parse_dns_message(std::span(good.data(), n))) << n;
    }
    // A fixed seed makes the random rounds the same on every run.
    std::mt19937 random(7);
    for (int round = 0; round < 20000; ++round) {
        auto bytes = good;
        const int flips = 1 + static_cast<int>(random() % 8);
        for (int i = 0; i < flips; ++i)
            bytes[random() % bytes.size()] = static_cast<std::uint8_t>(random());
        // Each mutated packet is also cut to a random length between zero and its full size. Only
        // the absence of a crash is checked, not the result.
        bytes.resize(random() % (bytes.size() + 1));
        (void)parse_dns_message(bytes);
        // Pure noise of 0 to 299 random bytes is parsed as well.
        std::vector<std::uint8_t> noise(random() % 300);
        for (auto& b : noise) b = static_cast<std::uint8_t>(random());
        (void)parse_dns_message(noise);
    }
}

TEST(BuildDnsQuery, WritesQuestionsThatReadBack) {
    const auto query = build_dns_query(
        {{"_http._tcp.local.", DnsType::Ptr}, {"My\\ NAS._http._tcp.local.", DnsType::Srv}});
    ASSERT_TRUE(query);
    const auto message = parse_dns_message(*query);
    ASSERT_TRUE(message);
    // A built query parses as a non-response.
    EXPECT_FALSE(message->response);
    ASSERT_EQ(message->questions.size(), 2u);
    // The escaped owner round-trips unchanged, and the SRV type reads back as 33.
    EXPECT_EQ(message->questions[1],
              (std::pair<std::string, std::uint16_t>{"My\\ NAS._http._tcp.local.", 33}));
    // Both inputs make the builder fail: a 64-character label is too long, and two dots in a row
    // make an empty label.
    EXPECT_FALSE(build_dns_query({{std::string(64, 'a') + ".local.", DnsType::Ptr}}));
    EXPECT_FALSE(build_dns_query({{"a..local.", DnsType::Ptr}}));
}

}  // namespace
}  // namespace karvo

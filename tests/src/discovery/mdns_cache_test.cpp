/*
 * Drives MdnsCache with parsed DnsWriter packets at fixed time points. ingest stores records from
 * a sender, and browse registers a type and returns a receiver id. take_event yields Resolved,
 * Removed and Found events for each receiver, expire drops records whose TTL has run out, and
 * due_questions returns the queries due at a given time. The tests cover resolution on the SRV
 * record, goodbyes, expiry, a per-sender instance limit reported through a warning callback,
 * meta-query discovery and the back-off of browse questions.
 */
#include "src/discovery/mdns_cache.hpp"

#include <gtest/gtest.h>

#include <algorithm>

#include "tests/src/discovery/dns_writer.hpp"

namespace karvo {
namespace {

using testing::DnsWriter;
using CacheClock = MdnsCache::Clock;
using std::chrono::seconds;

const core::IpAddr kPeer = core::IpAddr::v4({192, 168, 1, 20});

// Dereferences the parse result, so the writer must always build a valid packet.
DnsMessage parsed(const DnsWriter& writer) {
    return *parse_dns_message(writer.bytes());
}

std::vector<MdnsEvent> cache_events(MdnsCache& cache, std::size_t receiver) {
    std::vector<MdnsEvent> events;
    while (auto e = cache.take_event(receiver)) events.push_back(std::move(*e));
    return events;
}

// All four records of the instance share the given TTL, and the address defaults to kPeer's.
DnsWriter nas_answer(std::uint32_t ttl = 120,
                     std::vector<std::uint8_t> address = {192, 168, 1, 20}) {
    DnsWriter w;
    w.ptr("_http._tcp.local", "NAS._http._tcp.local", ttl)
        .srv("NAS._http._tcp.local", 8080, "nas.local", ttl)
        .txt("NAS._http._tcp.local", {"path=/admin", "flag"}, ttl)
        .a("nas.local", std::move(address), ttl);
    return w;
}

TEST(MdnsCache, ResolvesOnTheSrvAndAgainOnEveryChange) {
    MdnsCache cache;
    const CacheClock::time_point t0{};
    const auto http = cache.browse("_http._tcp.local.");
    // The type differs from the earlier one only in case, so the same receiver id comes back.
    EXPECT_EQ(cache.browse("_HTTP._tcp.local."), http);

    // Only the pointer: no resolution yet, and the SRV and TXT are asked for.
    cache.ingest(parsed(DnsWriter().ptr("_http._tcp.local", "NAS._http._tcp.local")), kPeer, t0);
    EXPECT_TRUE(cache_events(cache, http).empty());
    // The pointer alone makes the instance's SRV a due question.
    const auto questions = cache.due_questions(t0);
    EXPECT_NE(std::ranges::find(questions, std::pair<std::string, DnsType>{"NAS._http._tcp.local.",
                                                                           DnsType::Srv}),
              questions.end());

    // The SRV alone is enough to resolve, even with no address known yet.
    cache.ingest(parsed(DnsWriter().srv("NAS._http._tcp.local", 8080, "nas.local")), kPeer, t0);
    auto events = cache_events(cache, http);
    ASSERT_EQ(events.size(), 1u);
    const auto& first = std::get<mdns_event::Resolved>(events[0]).instance;
    EXPECT_EQ(first.full_name, "NAS._http._tcp.local.");
    EXPECT_EQ(first.port, 8080);
    EXPECT_TRUE(first.addresses.empty());

    cache.ingest(parsed(nas_answer()), kPeer, t0);
    events = cache_events(cache, http);
    ASSERT_EQ(events.size(), 1u);
    const auto& second = std::get<mdns_event::Resolved>(events[0]).instance;
    EXPECT_EQ(second.addresses, std::vector<core::IpAddr>{core::IpAddr::v4({192, 168, 1, 20})});
    // flag has no equals sign and so no value, while path gets /admin.
    EXPECT_EQ(second.txt, (std::vector<TxtProperty>{{"path", "/admin"}, {"flag", std::nullopt}}));

    // The same answer again changes nothing.
    cache.ingest(parsed(nas_answer()), kPeer, t0 + seconds(1));
    EXPECT_TRUE(cache_events(cache, http).empty());
}

TEST(MdnsCache, GoodbyeAndExpiryRemove) {
    MdnsCache cache;
    const CacheClock::time_point t0{};
    const auto http = cache.browse("_http._tcp.local.");
    cache.ingest(parsed(nas_answer()), kPeer, t0);
    cache_events(cache, http);
    // A PTR with TTL 0 is a goodbye and removes the instance at once.
    cache.ingest(parsed(DnsWriter().ptr("_http._tcp.local", "NAS._http._tcp.local", 0)), kPeer, t0);
    auto events = cache_events(cache, http);
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(std::get<mdns_event::Removed>(events[0]).full_name, "NAS._http._tcp.local.");

    cache.ingest(parsed(nas_answer(10)), kPeer, t0);
    cache_events(cache, http);
    // With a 10-second TTL nothing expires at 9 seconds, and the instance is removed at exactly
    // 10.
    cache.expire(t0 + seconds(9));
    EXPECT_TRUE(cache_events(cache, http).empty());
    cache.expire(t0 + seconds(10));
    events = cache_events(cache, http);
    ASSERT_EQ(events.size(), 1u);
    EXPECT_TRUE(std::holds_alternative<mdns_event::Removed>(events[0]));
}

TEST(MdnsCache, OneSenderHoldsAtMost64InstancesAtATime) {
    std::vector<std::string> warnings;
    // Warnings go to this callback, so the test can count them.
    MdnsCache cache([&](std::string_view line) { warnings.emplace_back(line); });
    const CacheClock::time_point t0{};
    const auto http = cache.browse("_http._tcp.local.");
    const auto instance = [](int n, std::uint32_t ttl = 120) {
        const std::string name = "Fake" + std::to_string(n) + "._http._tcp.local";
        return parsed(DnsWriter().ptr("_http._tcp.local", name, ttl).srv(name, 80, "f.local"));
    };
    // Seventy instances come from one sender. Only 64 resolve, the other six are refused, and a
    // single warning starting with the sender's address is logged.
    for (int n = 0; n < 70; ++n) cache.ingest(instance(n), kPeer, t0);
    EXPECT_EQ(cache_events(cache, http).size(), 64u);
    ASSERT_EQ(warnings.size(), 1u);
    EXPECT_TRUE(warnings[0].starts_with("mdns: 192.168.1.20 "));

    // Another sender counts on its own; a goodbye frees a place.
    cache.ingest(instance(70), core::IpAddr::v4({192, 168, 1, 21}), t0);
    // Instance 5 with TTL 0 says goodbye and frees one place. Fake71 takes it, and Fake72 is
    // refused again.
    cache.ingest(instance(5, 0), kPeer, t0);
    cache.ingest(instance(71), kPeer, t0);
    cache.ingest(instance(72), kPeer, t0);
    const auto events = cache_events(cache, http);
    // The three events are Fake70 resolved, Fake5 removed and Fake71 resolved, in that order.
    ASSERT_EQ(events.size(), 3u);
    EXPECT_EQ(std::get<mdns_event::Resolved>(events[0]).instance.full_name,
              "Fake70._http._tcp.local.");
    EXPECT_TRUE(std::holds_alternative<mdns_event::Removed>(events[1]));
    EXPECT_EQ(std::get<mdns_event::Resolved>(events[2]).instance.full_name,
              "Fake71._http._tcp.local.");
}

TEST(MdnsCache, MetaQueryFindsTypesAndUnbrowsedTypesAreIgnored) {
    MdnsCache cache;
    const CacheClock::time_point t0{};
    // Browsing the meta type yields Found events for the service types it points to.
    const auto meta = cache.browse("_services._dns-sd._udp.local.");
    cache.ingest(parsed(DnsWriter()
                            .ptr("_services._dns-sd._udp.local", "_ipp._tcp.local")
                            .ptr("_ipp._tcp.local", "Printer._ipp._tcp.local")),
                 kPeer, t0);
    const auto events = cache_events(cache, meta);
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(std::get<mdns_event::Found>(events[0]).full_name, "_ipp._tcp.local.");
    // The _ipp pointer arrived before anyone browsed it: not kept.
    const auto ipp = cache.browse("_ipp._tcp.local.");
    // Resolving needs a stored pointer, and the _ipp pointer was dropped earlier, so this SRV
    // yields nothing.
    cache.ingest(parsed(DnsWriter().srv("Printer._ipp._tcp.local", 631, "p.local")), kPeer, t0);
    EXPECT_TRUE(cache_events(cache, ipp).empty());
}

TEST(MdnsCache, BrowseQuestionsBackOff) {
    MdnsCache cache;
    const CacheClock::time_point t0{};
    cache.browse("_http._tcp.local.");
    // due_questions is called once per simulated second. A call that returns questions moves the
    // schedule forward, so the instants that ask show the back-off.
    const auto asked_at = [&](int s) { return !cache.due_questions(t0 + seconds(s)).empty(); };
    std::vector<int> times;
    for (int s = 0; s <= 40; ++s) {
        if (asked_at(s)) times.push_back(s);
    }
    // The gaps double, 1, 2, 4, 8 and 16 seconds. The next question would fall at 63, past the 40
    // checked.
    EXPECT_EQ(times, (std::vector<int>{0, 1, 3, 7, 15, 31}));
}

}  // namespace
}  // namespace karvo

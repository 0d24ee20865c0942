/*
 * Feeds SSDP datagrams to ssdp_handle_message and checks the Observe commands it sends on a world
 * channel, the description fetches it asks for, and the per-peer caps on devices and on USN and
 * type pairs. Announcements keep each USN and notification type pair with its list of attributes,
 * so a goodbye or a changed LOCATION can withdraw what was sent by resending it with lifetime 0.
 * SsdpFetchBook decides when a LOCATION is described again and limits how many fetches run at
 * once. The URL splitting, the description request, the response parsing and the local network
 * check are tested on their own.
 */
#include "src/discovery/ssdp_handle.hpp"

#include <gtest/gtest.h>

#include "src/discovery/ssdp_message.hpp"
#include "src/discovery/upnp_fetch.hpp"
#include "src/fetch/address_class.hpp"

namespace karvo {
namespace {

using BookClock = SsdpFetchBook::Clock;
using std::chrono::seconds;

struct SsdpSent {
    std::string source;
    std::vector<core::Attribute> payload;
    // The seconds from first_seen_at to expires_at, or -1 when the observation has no expiry; a
    // value of 0 marks a withdrawal.
    std::int64_t lifetime = 0;
};

std::vector<SsdpSent> ssdp_sent(ChannelReceiver<WorldMessage>& rx) {
    std::vector<SsdpSent> sent;
    while (auto message = rx.try_recv()) {
        // Every message must be an Apply that carries an Observe; any other kind makes std::get
        // throw, and the test fails.
        const auto& o =
            std::get<core::Observe>(std::get<WorldMessage::Apply>(message->body).command)
                .observation;
        sent.push_back({o.source, o.payload,
                        o.expires_at ? o.expires_at->seconds_since(o.first_seen_at) : -1});
    }
    return sent;
}

// The defaults give a root device announcement with UDN X, a LAN address in LOCATION and a max-age
// of 300 s.
std::string notify(std::string_view nts,
                   std::string_view location = "http://192.168.1.20:49152/rootDesc.xml",
                   std::string_view extra = "CACHE-CONTROL: max-age=300\r\n",
                   std::string_view nt = "upnp:rootdevice") {
    return "NOTIFY * HTTP/1.1\r\nHOST: 239.255.255.250:1900\r\nNT: " + std::string(nt) +
           "\r\nNTS: " + std::string(nts) +
           "\r\nUSN: uuid:X::upnp:rootdevice\r\nLOCATION: " + std::string(location) + "\r\n" +
           std::string(extra) + "\r\n";
}

struct SsdpHarness {
    Channel<WorldMessage> channel = make_channel<WorldMessage>();
    SsdpAnnouncements announcements;
    SsdpFetchBook book;
    std::vector<std::pair<std::string, std::uint64_t>> fetches;
    BookClock::time_point now{};

    void handle(std::string_view datagram,
                const core::IpAddr& sender = core::IpAddr::v4({192, 168, 1, 20})) {
        ssdp_handle_message(
            datagram, sender, channel.sender, announcements, book,
            [this](const std::string& l, std::uint64_t m) { fetches.emplace_back(l, m); }, now);
    }
};

TEST(SsdpHandleMessage, AliveObservesAndByebyeWithdrawsTheStoredList) {
    SsdpHarness h;
    h.handle(notify("ssdp:byebye"));
    // A goodbye for a pair that was never announced sends nothing.
    EXPECT_TRUE(ssdp_sent(h.channel.receiver).empty());

    h.handle(notify("ssdp:alive"));
    auto sent = ssdp_sent(h.channel.receiver);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].source, "ssdp");
    // The lifetime comes from max-age=300.
    EXPECT_EQ(sent[0].lifetime, 300);
    ASSERT_EQ(sent[0].payload.size(), 2u);
    const auto& ssdp = core::attribute_get<core::attr::Ssdp>(sent[0].payload[0]);
    EXPECT_EQ(ssdp.udn, "X");
    EXPECT_EQ(ssdp.notification_type, "upnp:rootdevice");
    // The private IPv4 host in LOCATION adds an Address attribute with LAN scope.
    EXPECT_EQ(core::attribute_get<core::attr::Address>(sent[0].payload[1]).scope,
              core::AddressScope::Lan);

    // NTS is matched regardless of case, and the goodbye resends the two stored attributes with
    // lifetime 0 even though its LOCATION is empty.
    h.handle(notify("SSDP:BYEBYE", ""));
    sent = ssdp_sent(h.channel.receiver);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].lifetime, 0);
    EXPECT_EQ(sent[0].payload.size(), 2u);

    // Another NT is another entry.
    h.handle(notify("ssdp:alive", "http://printer.local:80/", "", "urn:x"));
    sent = ssdp_sent(h.channel.receiver);
    ASSERT_EQ(sent.size(), 1u);
    // Without CACHE-CONTROL the lifetime is 1800 s, and a host name in LOCATION adds no Address
    // attribute.
    EXPECT_EQ(sent[0].lifetime, 1800);
    EXPECT_EQ(sent[0].payload.size(), 1u);
    EXPECT_EQ(h.announcements.lists.size(), 2u);

    // A new LOCATION for the same pair ends the old list first; the same list again does not.
    h.handle(notify("ssdp:alive", "http://192.168.1.20:49153/rootDesc.xml"));
    h.handle(notify("ssdp:alive", "http://192.168.1.20:49153/rootDesc.xml"));
    sent = ssdp_sent(h.channel.receiver);
    ASSERT_EQ(sent.size(), 2u);
    // The old list is withdrawn with its old location before the new one is observed, and the
    // repeated alive sends nothing.
    EXPECT_EQ(sent[0].lifetime, 0);
    EXPECT_EQ(core::attribute_get<core::attr::Ssdp>(sent[0].payload[0]).location,
              "http://192.168.1.20:49152/rootDesc.xml");
    EXPECT_EQ(sent[1].lifetime, 300);
    EXPECT_EQ(core::attribute_get<core::attr::Ssdp>(sent[1].payload[0]).location,
              "http://192.168.1.20:49153/rootDesc.xml");
}

TEST(SsdpHandleMessage, IgnoresWhatIsNotAnAliveMessage) {
    SsdpHarness h;
    // Each of these is dropped: a message with no NTS, an unknown NTS, an upper-case URL scheme, a
    // search request, and a search response with no USN.
    h.handle("NOTIFY * HTTP/1.1\r\nUSN: uuid:X\r\nLOCATION: http://10.0.0.1/\r\n\r\n");  // no NTS
    h.handle(notify("ssdp:other"));
    h.handle(notify("ssdp:alive", "HTTP://10.0.0.1/"));
    h.handle(std::string(kSsdpSearchRequest));
    h.handle("HTTP/1.1 200 OK\r\nLOCATION: http://10.0.0.1/\r\n\r\n");  // no USN
    EXPECT_TRUE(ssdp_sent(h.channel.receiver).empty());
    // The ST of a search response becomes the notification type, and an https LOCATION is accepted
    // here.
    h.handle("HTTP/1.1 200 OK\r\nST: urn:y\r\nUSN: uuid:Y\r\nLOCATION: https://10.0.0.1/\r\n\r\n");
    const auto sent = ssdp_sent(h.channel.receiver);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(core::attribute_get<core::attr::Ssdp>(sent[0].payload[0]).notification_type, "urn:y");
}

TEST(SsdpHandleMessage, FetchesEachLocationOnceUntilHalfItsLifetimePassed) {
    SsdpHarness h;
    // Repeats of one LOCATION while its fetch is running start no new fetch.
    for (int i = 0; i < 1000; ++i) h.handle(notify("ssdp:alive"));
    ASSERT_EQ(h.fetches.size(), 1u);
    EXPECT_EQ(h.fetches[0].second, 300u);
    // A fetch that finished with 300 s is renewed after half of that time: at 149 s it is too
    // early, at 150 s it is due, and the second alive at that moment finds the fetch already
    // started.
    h.book.finished(h.fetches[0].first, 300, h.now);
    h.now += seconds(149);
    h.handle(notify("ssdp:alive"));
    EXPECT_EQ(h.fetches.size(), 1u);
    h.now += seconds(1);
    h.handle(notify("ssdp:alive"));
    h.handle(notify("ssdp:alive"));
    EXPECT_EQ(h.fetches.size(), 2u);
    // A renewal that gave up is not repeated.
    h.book.finished(h.fetches[1].first, std::nullopt, h.now);
    h.now += seconds(1000);
    h.handle(notify("ssdp:alive"));
    EXPECT_EQ(h.fetches.size(), 2u);
}

TEST(SsdpHandleMessage, OneAddressHoldsAtMost64DevicesAtATime) {
    SsdpHarness h;
    std::vector<std::string> warnings;
    // A fresh cap replaces the default one so that its warnings are captured.
    h.announcements.peers =
        PeerCap("ssdp", [&](std::string_view line) { warnings.emplace_back(line); });
    const auto flooder = core::IpAddr::v4({192, 168, 1, 66});
    const auto alive = [](int n, std::string_view nt = "upnp:rootdevice") {
        const std::string id = "fake-" + std::to_string(n);
        return "NOTIFY * HTTP/1.1\r\nNT: " + std::string(nt) +
               "\r\nNTS: ssdp:alive\r\nUSN: uuid:" + id + "::" + std::string(nt) +
               "\r\nLOCATION: http://192.168.1.66/d/" + id + ".xml\r\n\r\n";
    };
    // Only fake-0 to fake-63 are observed, and the other 36 are dropped with a single warning.
    for (int n = 0; n < 100; ++n) h.handle(alive(n), flooder);
    // Another service of a held device is the same device.
    h.handle(alive(3, "urn:schemas-upnp-org:service:ContentDirectory:1"), flooder);
    h.handle(notify("ssdp:alive"));
    auto sent = ssdp_sent(h.channel.receiver);
    ASSERT_EQ(sent.size(), 66u);
    EXPECT_EQ(core::attribute_get<core::attr::Ssdp>(sent[63].payload[0]).udn, "fake-63");
    EXPECT_EQ(core::attribute_get<core::attr::Ssdp>(sent[64].payload[0]).udn, "fake-3");
    EXPECT_EQ(core::attribute_get<core::attr::Ssdp>(sent[65].payload[0]).udn, "X");
    // No fetch finishes in this test, so only eight of the announced locations are fetched.
    EXPECT_EQ(h.fetches.size(), 8u);  // the fetch book's own bound
    EXPECT_EQ(warnings.size(), 1u);

    // A goodbye ends one USN, while the device's others may live on: its place stays taken.
    const std::string bye =
        "NOTIFY * HTTP/1.1\r\nNT: upnp:rootdevice\r\nNTS: ssdp:byebye\r\n"
        "USN: uuid:fake-10::upnp:rootdevice\r\n\r\n";
    // The goodbye withdraws fake-10's root device entry but keeps its device place, so fake-100 is
    // still refused.
    h.handle(bye, flooder);
    h.handle(alive(100), flooder);
    sent = ssdp_sent(h.channel.receiver);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].lifetime, 0);
    // Once the announcements expired (1800 s), new devices take the places.
    h.now += seconds(1799);
    // The held announcements have no max-age, so they last 1800 s: fake-101 at 1799 s is still
    // refused, and fake-102 at 1800 s is admitted.
    h.handle(alive(101), flooder);
    h.now += seconds(1);
    h.handle(alive(102), flooder);
    sent = ssdp_sent(h.channel.receiver);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(core::attribute_get<core::attr::Ssdp>(sent[0].payload[0]).udn, "fake-102");
}

TEST(SsdpHandleMessage, OneAddressHoldsABoundedNumberOfAnnouncementsOfItsDevices) {
    SsdpHarness h;
    std::vector<std::string> warnings;
    // The pairs cap is replaced with the same limit and label so that its warning can be read.
    h.announcements.pairs = PeerCap(
        "ssdp", [&](std::string_view line) { warnings.emplace_back(line); },
        SsdpAnnouncements::kMaxPairsPerPeer, "USN and type pairs");
    // One held device, its USN suffix and notification type varied.
    const auto alive = [](std::size_t n) {
        const std::string nt = "urn:x:" + std::to_string(n);
        // Each n gives a new notification type, so every message is a new pair even when odd
        // values of n share the USN suffix 0.
        return "NOTIFY * HTTP/1.1\r\nNT: " + nt +
               "\r\nNTS: ssdp:alive\r\nUSN: uuid:fake-1::" + std::to_string(n % 2 == 0 ? n : 0) +
               "\r\nLOCATION: http://192.168.1.66/d.xml\r\n\r\n";
    };
    const auto flooder = core::IpAddr::v4({192, 168, 1, 66});
    const std::size_t limit = SsdpAnnouncements::kMaxPairsPerPeer;
    for (std::size_t n = 0; n < limit + 10; ++n) h.handle(alive(n), flooder);
    // Pairs past the limit are dropped, with one warning that names the limit.
    EXPECT_EQ(ssdp_sent(h.channel.receiver).size(), limit);
    ASSERT_EQ(warnings.size(), 1u);
    EXPECT_TRUE(
        warnings[0].starts_with("ssdp: 192.168.1.66 announces more than 1024 USN and type pairs"))
        << warnings[0];
}

TEST(SsdpFetchBook, RunsAtMostEightAndForgetsTheOldestBeyond4096) {
    SsdpFetchBook book;
    const BookClock::time_point now{};
    // Eight fetches may run at once, and a ninth is refused until one of them finishes.
    for (int i = 0; i < 8; ++i)
        EXPECT_TRUE(book.try_start("http://10.0.0.1/" + std::to_string(i), now));
    EXPECT_FALSE(book.try_start("http://10.0.0.1/late", now));
    book.finished("http://10.0.0.1/0", std::nullopt, now);
    // The refused try left no record, so "late" starts once a slot is free.
    EXPECT_TRUE(book.try_start("http://10.0.0.1/late", now));  // not marked the first time
    // 5000 more locations pass through the book, which is more than the 4096 it remembers, so the
    // oldest records are dropped.
    for (int i = 0; i < 5000; ++i) {
        book.finished("", std::nullopt, now);
        book.try_start("http://10.0.0.2/" + std::to_string(i), now);
    }
    // The first locations were dropped, so they are described again.
    book.finished("", std::nullopt, now);
    // This location was forgotten, so it starts again even though it was started above.
    EXPECT_TRUE(book.try_start("http://10.0.0.1/1", now));
}

TEST(UpnpLocationTarget, SplitsAuthorityAndPath) {
    // The result holds the authority, the host, the port (80 when none is given) and the path with
    // its query ("/" when none is given).
    EXPECT_EQ(upnp_location_target("http://10.77.0.2:8080/desc.xml?a=1"),
              (UpnpTarget{"10.77.0.2:8080", "10.77.0.2", 8080, "/desc.xml?a=1"}));
    EXPECT_EQ(upnp_location_target("http://nas"), (UpnpTarget{"nas", "nas", 80, "/"}));
    // A plus sign before the port is accepted and kept in the authority text.
    EXPECT_EQ(upnp_location_target("http://nas:+81/"), (UpnpTarget{"nas:+81", "nas", 81, "/"}));
    // Only the http scheme is accepted, and a port above 65535 or an empty host makes the result
    // empty.
    EXPECT_EQ(upnp_location_target("https://nas/"), std::nullopt);
    EXPECT_EQ(upnp_location_target("http://nas:65536/"), std::nullopt);
    EXPECT_EQ(upnp_location_target("http://:80/"), std::nullopt);
    EXPECT_EQ(upnp_description_request(*upnp_location_target("http://10.77.0.2:8080/d.xml")),
              "GET /d.xml HTTP/1.0\r\nHost: 10.77.0.2:8080\r\nConnection: close\r\n\r\n");
    EXPECT_EQ(upnp_description_request(*upnp_location_target("http://10.77.0.2/d.xml")),
              "GET /d.xml HTTP/1.0\r\nHost: 10.77.0.2\r\nConnection: close\r\n\r\n");
}

TEST(UpnpResponseAttributes, NeedsA200AndADescription) {
    const std::string body =
        "<root><device><UDN>uuid:X</UDN><presentationURL>web/</presentationURL>"
        "<serviceList><service><serviceType>urn:a</serviceType></service></serviceList>"
        "</device></root>";
    const std::string location = "http://10.0.0.5:80/d.xml";
    const auto ok = upnp_response_attributes("HTTP/1.0 200\r\nServer: x\r\n\r\n" + body, location);
    ASSERT_TRUE(ok);
    ASSERT_EQ(ok->size(), 2u);
    EXPECT_EQ(core::attribute_get<core::attr::UpnpDevice>((*ok)[0]).presentation_url,
              "http://10.0.0.5:80/web/");
    EXPECT_TRUE(upnp_response_attributes("HTTP/1.1 200 OK\r\n\r\n" + body, location));
    // A status other than 200, a missing blank line before the body, or a non-ASCII byte each make
    // the result empty.
    EXPECT_FALSE(upnp_response_attributes("HTTP/1.1 404 Not Found\r\n\r\n" + body, location));
    EXPECT_FALSE(upnp_response_attributes("HTTP/1.1 200 OK\r\n" + body, location));
    EXPECT_FALSE(upnp_response_attributes("HTTP/1.1 200 OK\r\n\r\n\xff" + body, location));
}

TEST(IsLocalNetworkAddress, AllowsOnlyTheAttachedNetworks) {
    const std::pair<std::string_view, bool> cases[] = {
        {"192.168.1.20", true},
        {"10.1.2.3", true},
        {"172.16.0.1", true},
        {"169.254.3.4", true},
        {"fd00::1", true},
        {"fe80::1", true},
        {"::ffff:192.168.1.2", true},
        {"127.0.0.1", false},
        {"0.0.0.0", false},
        {"224.0.0.1", false},
        {"240.0.0.1", false},
        {"8.8.8.8", false},
        {"::1", false},
        {"::", false},
        {"ff02::1", false},
        {"2001:4860::1", false},
        {"::ffff:127.0.0.1", false},
        {"100.64.0.1", false},
    };
    for (const auto& [text, allowed] : cases) {
        EXPECT_EQ(is_local_network_address(*core::parse_ip_addr(text)), allowed) << text;
    }
}

}  // namespace
}  // namespace karvo

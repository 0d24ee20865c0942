/*
 * Covers how mDNS browse events become world observations, and how browsing is started and kept
 * within limits. mdns_handle_event takes Resolved, Removed and Found events for one browsed type,
 * keeps per-instance state in MdnsBrowseState, and sends Observe commands over a world channel. A
 * withdrawal is an observation whose expiry equals its first-seen time. FakeBrowser records each
 * requested type and refuses chosen ones, so mdns_start_browsing and mdns_pass run without any
 * network traffic. A last test opens a real socket to check that MdnsBrowser::create fails on a
 * taken port.
 */
#include "src/discovery/mdns_browse.hpp"

#include <gtest/gtest.h>

#include <map>

namespace karvo {
namespace {

struct BrowseSent {
    std::vector<core::Attribute> payload;
    bool withdrawn = false;
};

// Drains every pending message and fails the test on any that is not an Observe from the mdns
// source. An observation with an expiry counts as a withdrawal and must expire at the moment it
// was first seen.
std::vector<BrowseSent> browse_sent(ChannelReceiver<WorldMessage>& rx) {
    std::vector<BrowseSent> sent;
    while (auto message = rx.try_recv()) {
        const auto& o =
            std::get<core::Observe>(std::get<WorldMessage::Apply>(message->body).command)
                .observation;
        EXPECT_EQ(o.source, "mdns");
        sent.push_back({o.payload, o.expires_at.has_value()});
        if (o.expires_at) {
            EXPECT_EQ(*o.expires_at, o.first_seen_at);
        }
    }
    return sent;
}

class FakeBrowser : public MdnsEventSource {
  public:
    // The receiver id returned is the request's position in asked. A type listed in failing is
    // still recorded in asked before it is refused.
    std::expected<std::size_t, std::string> browse(const std::string& type) override {
        asked.push_back(type);
        if (failing.contains(type)) return std::unexpected("refused");
        return asked.size() - 1;
    }
    // No event is ever produced, so passes act only on events the test feeds in directly.
    std::optional<MdnsEvent> take_event(std::size_t) override { return std::nullopt; }
    std::vector<std::string> asked;
    std::set<std::string> failing;
};

// An escaped instance name, a host, port 80, one private address and one TXT pair with an
// uppercase key.
MdnsResolved nas_resolved(std::vector<core::IpAddr> addresses = {
                              core::IpAddr::v4({192, 168, 1, 20})}) {
    return MdnsResolved{
        "My\\ NAS._http._tcp.local.", "nas.local.", 80, std::move(addresses), {{"Model", "DS"}}};
}

TEST(MdnsHandleEvent, ObservesEveryResolutionAndWithdrawsTheOldListFirst) {
    auto [tx, rx] = make_channel<WorldMessage>();
    MdnsBrowseState state;
    const std::string type = "_http._tcp.local.";
    // Drained after each: the world channel keeps only the newest of two equal observations.
    mdns_handle_event(state, type, mdns_event::Resolved{nas_resolved()}, tx);
    auto sent = browse_sent(rx);
    // A second, identical resolution is still observed again, not skipped.
    mdns_handle_event(state, type, mdns_event::Resolved{nas_resolved()}, tx);
    for (auto& more : browse_sent(rx)) sent.push_back(std::move(more));
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_FALSE(sent[0].withdrawn);
    EXPECT_EQ(sent[0].payload, sent[1].payload);
    ASSERT_EQ(sent[0].payload.size(), 3u);
    // The payload order is hostname, address, then DnsSd, and the hostname loses its trailing dot.
    EXPECT_EQ(core::attribute_get<core::attr::Hostname>(sent[0].payload[0]).name, "nas.local");
    const auto& dns_sd = core::attribute_get<core::attr::DnsSd>(sent[0].payload[2]);
    // The instance name is unescaped, and the service type drops its .local. suffix.
    EXPECT_EQ(dns_sd.instance, "My NAS");
    EXPECT_EQ(dns_sd.service_type, "_http._tcp");
    EXPECT_EQ(dns_sd.host, "nas.local");
    // TXT keys are lowercased, so Model becomes model.
    EXPECT_EQ(dns_sd.txt, (std::map<std::string, std::string>{{"model", "DS"}}));

    // A changed address list first withdraws the observation that carried the old address, then
    // observes the new one.
    mdns_handle_event(state, type,
                      mdns_event::Resolved{nas_resolved({core::IpAddr::v4({10, 0, 0, 9})})}, tx);
    sent = browse_sent(rx);
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_TRUE(sent[0].withdrawn);
    EXPECT_EQ(core::attribute_get<core::attr::Address>(sent[0].payload[1]).ip,
              core::IpAddr::v4({192, 168, 1, 20}));
    EXPECT_FALSE(sent[1].withdrawn);
    EXPECT_EQ(core::attribute_get<core::attr::Address>(sent[1].payload[1]).ip,
              core::IpAddr::v4({10, 0, 0, 9}));

    // Removing an instance that was never resolved sends nothing.
    mdns_handle_event(state, type, mdns_event::Removed{type, "Other._http._tcp.local."}, tx);
    EXPECT_TRUE(browse_sent(rx).empty());
    mdns_handle_event(state, type, mdns_event::Removed{type, nas_resolved().full_name}, tx);
    sent = browse_sent(rx);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_TRUE(sent[0].withdrawn);
    // The withdrawal also removes the instance from the table.
    EXPECT_TRUE(state.instance_table.empty());
}

TEST(MdnsHandleEvent, DeviceInfoHasNoDnsSdAndAnEmptyResolutionStillReports) {
    auto [tx, rx] = make_channel<WorldMessage>();
    MdnsBrowseState state;
    // This _device-info instance has no host, no port and no addresses. Its payload is empty, but
    // one observation is still sent.
    mdns_handle_event(
        state, "_device-info._tcp.local.",
        mdns_event::Resolved{MdnsResolved{"x._device-info._tcp.local.", "", 0, {}, {}}}, tx);
    const auto sent = browse_sent(rx);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_TRUE(sent[0].payload.empty());
    EXPECT_FALSE(sent[0].withdrawn);

    // For other types the DnsSd attribute appears even with an empty host, and no hostname or
    // address attribute is added.
    const auto attrs =
        mdns_attributes(MdnsResolved{"a._http._tcp.local.", "", 80, {}, {}}, "_http._tcp.local.");
    ASSERT_EQ(attrs.size(), 1u);
    EXPECT_EQ(core::attribute_get<core::attr::DnsSd>(attrs[0]).host, "");
}

TEST(MdnsHandleEvent, EvictsTheOldestInstanceWithItsFacts) {
    auto [tx, rx] = make_channel<WorldMessage>();
    MdnsBrowseState state;
    // Drained as it goes: the world channel holds no more than this many observations.
    std::vector<BrowseSent> sent;
    // The loop resolves kMaxInstances + 1 distinct instances, one more than the table holds.
    for (std::size_t i = 0; i <= MdnsBrowseState::kMaxInstances; ++i) {
        MdnsResolved r{"n" + std::to_string(i) + "._http._tcp.local.", "", 80, {}, {}};
        mdns_handle_event(state, "_http._tcp.local.", mdns_event::Resolved{r}, tx);
        for (auto& more : browse_sent(rx)) sent.push_back(std::move(more));
    }
    // Each instance is observed once, and the overflowing one also withdraws the oldest, which
    // makes two beyond the limit.
    ASSERT_EQ(sent.size(), MdnsBrowseState::kMaxInstances + 2);
    // The last new instance: first the oldest one withdrawn, then the new one observed.
    EXPECT_TRUE(sent[sent.size() - 2].withdrawn);
    // With no host or address, DnsSd is the first attribute of the payload, and it names the
    // evicted n0.
    EXPECT_EQ(core::attribute_get<core::attr::DnsSd>(sent[sent.size() - 2].payload[0]).instance,
              "n0");
    EXPECT_EQ(state.instance_table.size(), MdnsBrowseState::kMaxInstances);
    EXPECT_FALSE(state.instance_table.contains("n0._http._tcp.local."));
}

TEST(MdnsTxt, FiltersKeysAndValues) {
    // Kept: the first spelling of model, lowercased; the 64-character key; flag with an empty
    // value; the trimmed spaced key; and the 255-character value. Dropped: Password, pk, PI and
    // token; the 65-character key; the later duplicate model; keys or values with control bytes,
    // including the encoded C1 one; invalid UTF-8; the 256-character value; and the empty key.
    std::vector<TxtProperty> properties = {
        {"Password", "x"},
        {"pk", "x"},
        {"PI", "x"},
        {"Model", "DS920"},
        {"model", "second"},
        {std::string(65, 'k'), "x"},
        {std::string(64, 'k'), "long key kept"},
        {"flag", std::nullopt},
        {" spaced ", "v"},
        {"token", "x"},
        {"se\x01q", "x"},
        {"bad", "a\x7f"},
        {"c1", "\xc2\x85"},
        {"inv", "\xff"},
        {"big", std::string(256, 'v')},
        {"ok", std::string(255, 'v')},
        {"", "x"},
    };
    const auto txt = mdns_txt(properties);
    std::map<std::string, std::string> expected = {{"model", "DS920"},
                                                   {std::string(64, 'k'), "long key kept"},
                                                   {"flag", ""},
                                                   {"spaced", "v"},
                                                   {"ok", std::string(255, 'v')}};
    EXPECT_EQ(txt, expected);

    // Sixty keys, k100 to k159, whose input order and sorted order agree.
    std::vector<TxtProperty> sixty;
    for (int i = 0; i < 60; ++i) sixty.emplace_back("k" + std::to_string(100 + i), "v");
    const auto kept = mdns_txt(sixty);
    // Only 48 are kept, k100 through k147.
    ASSERT_EQ(kept.size(), 48u);
    EXPECT_TRUE(kept.contains("k147"));
    EXPECT_FALSE(kept.contains("k148"));
}

TEST(MdnsMetaType, NormalisesAndRefuses) {
    // A missing .local. suffix is added, surrounding spaces and a leading dot are stripped, and
    // the result always ends with a dot.
    EXPECT_EQ(mdns_meta_type("_ipp._tcp"), "_ipp._tcp.local.");
    EXPECT_EQ(mdns_meta_type(" _ipp._tcp.local. "), "_ipp._tcp.local.");
    EXPECT_EQ(mdns_meta_type("._ipp._udp.local"), "_ipp._udp.local.");
    // Refused: the meta type itself, the _sctp protocol, a service label without a leading
    // underscore, and the empty string.
    EXPECT_EQ(mdns_meta_type("_services._dns-sd._udp.local."), std::nullopt);
    EXPECT_EQ(mdns_meta_type("_ipp._sctp.local."), std::nullopt);
    EXPECT_EQ(mdns_meta_type("ipp._tcp.local."), std::nullopt);
    EXPECT_EQ(mdns_meta_type(""), std::nullopt);
}

TEST(MdnsBrowseType, BrowsesEachTypeOnceEvenAfterAFailure) {
    FakeBrowser browser;
    browser.failing.insert("_bad._tcp.local.");
    MdnsBrowseState state;
    mdns_start_browsing(browser, state);
    // Starting asks for 19 types, with the meta type last.
    EXPECT_EQ(browser.asked.size(), 19u);
    EXPECT_EQ(browser.asked.back(), kMdnsMetaType);
    ::testing::internal::CaptureStderr();
    auto [tx, rx] = make_channel<WorldMessage>();
    // Runs two rounds. Each round finds _bad._tcp and _ipp._tcp again and then runs a pass.
    for (int i = 0; i < 2; ++i) {
        mdns_handle_event(state, std::string(kMdnsMetaType), mdns_event::Found{"", "_bad._tcp"},
                          tx);
        mdns_handle_event(state, std::string(kMdnsMetaType), mdns_event::Found{"", "_ipp._tcp"},
                          tx);
        mdns_pass(browser, state, tx);
    }
    // The refused type is reported once and not asked for again in the second round.
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "mDNS browse _bad._tcp.local.: refused\n");
    // Each found type was asked for once across both rounds: 19 + 2 = 21.
    EXPECT_EQ(browser.asked.size(), 21u);
    EXPECT_EQ(state.browse_list.size(), 20u);

    // Two hundred more found types must not grow the browsed set beyond kMaxBrowsedTypes.
    for (int i = 0; i < 200; ++i) {
        mdns_handle_event(state, std::string(kMdnsMetaType),
                          mdns_event::Found{"", "_t" + std::to_string(i) + "._tcp"}, tx);
    }
    mdns_pass(browser, state, tx);
    EXPECT_EQ(state.browsed.size(), MdnsBrowseState::kMaxBrowsedTypes);
}

}  // namespace
}  // namespace karvo

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "src/discovery/mdns_browser.hpp"

namespace karvo {
namespace {

TEST(MdnsBrowser, CreationFailsWhenThePortIsTakenWithoutReuse) {
    // A socket on a free port, without address reuse: our querier cannot share it.
    const int blocker = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(blocker, 0);
    sockaddr_in any{};
    any.sin_family = AF_INET;
    any.sin_addr.s_addr = htonl(INADDR_ANY);
    // sin_port stays zero, so the system picks a free port, and getsockname then reads it back.
    ASSERT_EQ(::bind(blocker, reinterpret_cast<const sockaddr*>(&any), sizeof any), 0);
    socklen_t length = sizeof any;
    ASSERT_EQ(::getsockname(blocker, reinterpret_cast<sockaddr*>(&any), &length), 0);
    // Creating on that same port must fail instead of sharing it.
    const auto browser = MdnsBrowser::create(ntohs(any.sin_port));
    EXPECT_FALSE(browser);
    ::close(blocker);
}

}  // namespace
}  // namespace karvo

/*
 * Tests for the WS-Discovery datagram handler. SOAP envelopes are built by string concatenation
 * and passed through WsHarness, which owns the shared WsShared state, a world-message channel, a
 * replaceable MAC lookup and a clock that moves only when a test adds to now. After each call the
 * channel is drained into WsSent records to inspect the observations. The returned WsOutgoing list
 * is checked for multicast Resolves and directed Probes. WsShared keeps endpoints, Resolve times,
 * directed-probe times and the peer cap across calls on one harness, so a test needing a clean
 * start builds a fresh harness.
 */
#include "src/discovery/ws_handle.hpp"

#include <gtest/gtest.h>

#include <set>

#include "tests/core/world/world_builders.hpp"

namespace karvo {
namespace {

using std::chrono::seconds;

using karvo::core::test::ip;

// One drained observation holds its attribute list and its lifetime in seconds, which is the
// expiry minus the first-seen time. A lifetime of 0 marks a fact being ended.
struct WsSent {
    std::vector<core::Attribute> payload;
    std::int64_t lifetime = 0;
};

// Drains every pending message. Each must be an Apply carrying an Observe from source
// "ws-discovery", or std::get throws. Because expires_at is dereferenced, every observation sent
// must carry an expiry.
std::vector<WsSent> ws_sent(ChannelReceiver<WorldMessage>& rx) {
    std::vector<WsSent> sent;
    while (auto message = rx.try_recv()) {
        const auto& o =
            std::get<core::Observe>(std::get<WorldMessage::Apply>(message->body).command)
                .observation;
        EXPECT_EQ(o.source, "ws-discovery");
        sent.push_back({o.payload, o.expires_at->seconds_since(o.first_seen_at)});
    }
    return sent;
}

// The tests rely on the WsDiscovery attribute being the last entry in the payload.
const core::attr::WsDiscovery& ws_of(const WsSent& sent) {
    return core::attribute_get<core::attr::WsDiscovery>(sent.payload.back());
}

// Wraps the body and an optional header in a SOAP 1.2 envelope that declares the prefixes s, d, a
// and dn used by the helpers below.
std::string envelope(std::string_view body, std::string_view header = "") {
    return "<?xml version=\"1.0\"?><s:Envelope xmlns:s=\"http://www.w3.org/2003/05/soap-envelope\" "
           "xmlns:d=\"http://schemas.xmlsoap.org/ws/2005/04/discovery\" "
           "xmlns:a=\"http://schemas.xmlsoap.org/ws/2004/08/addressing\" "
           "xmlns:dn=\"http://www.onvif.org/ver10/network/wsdl\"><s:Header>" +
           std::string(header) + "</s:Header><s:Body>" + std::string(body) +
           "</s:Body></s:Envelope>";
}

// Builds the endpoint fields that a Hello, Bye or match carries. Its types always include
// dn:NetworkVideoTransmitter, which the handler expands through the dn namespace, as the first
// test shows.
std::string endpoint_xml(std::string_view xaddrs, std::string_view scopes = "onvif://a",
                         std::string_view version = "1",
                         std::string_view address = "urn:uuid:cam-1") {
    return "<a:EndpointReference><a:Address>" + std::string(address) +
           "</a:Address></a:EndpointReference><d:Types>dn:NetworkVideoTransmitter "
           "tds:Device</d:Types>"
           "<d:Scopes>" +
           std::string(scopes) + "</d:Scopes><d:XAddrs>" + std::string(xaddrs) +
           "</d:XAddrs><d:MetadataVersion>" + std::string(version) + "</d:MetadataVersion>";
}

std::string hello(std::string_view xaddrs, std::string_view scopes = "onvif://a",
                  std::string_view version = "1") {
    return envelope("<d:Hello>" + endpoint_xml(xaddrs, scopes, version) + "</d:Hello>");
}

struct WsHarness {
    Channel<WorldMessage> channel = make_channel<WorldMessage>();
    WsShared shared;
    std::vector<std::string> notes;
    std::optional<std::string> mac = "02:00:00:00:00:20";
    WsClock::time_point now{};

    WsHarness() {
        shared.interfaces = {{"eth0",
                              core::route_word({192, 168, 1, 0}),
                              core::route_word({255, 255, 255, 0}),
                              {192, 168, 1, 5},
                              core::AddressScope::Lan}};
        shared.lookup_mac = [this](const core::IpAddr&) { return mac; };
        shared.print = [this](const std::string& line) { notes.push_back(line); };
    }
    // The default sender lies on eth0's subnet.
    std::vector<WsOutgoing> handle(std::string_view bytes, std::string_view from = "192.168.1.20") {
        return ws_handle_datagram(shared, channel.sender, bytes, ip(from), now);
    }
};

TEST(WsHandleDatagram, AHelloBecomesOneObservation) {
    WsHarness h;
    const auto out = h.handle(hello("http://192.168.1.20:80/onvif/device_service"));
    EXPECT_TRUE(out.empty());
    const auto sent = ws_sent(h.channel.receiver);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].lifetime, 200);
    ASSERT_EQ(sent[0].payload.size(), 3u);
    EXPECT_EQ(core::attribute_get<core::attr::Address>(sent[0].payload[0]),
              (core::attr::Address{ip("192.168.1.20"), core::AddressScope::Lan}));
    EXPECT_EQ(core::attribute_get<core::attr::Mac>(sent[0].payload[1]).addr, "02:00:00:00:00:20");
    const auto& ws = ws_of(sent[0]);
    EXPECT_EQ(ws.endpoint, "urn:uuid:cam-1");
    EXPECT_EQ(ws.xaddrs, std::vector<std::string>{"http://192.168.1.20/onvif/device_service"});
    EXPECT_EQ(ws.types, (std::vector<std::string>{
                            "http://www.onvif.org/ver10/network/wsdl#NetworkVideoTransmitter",
                            "tds:Device"}));
    EXPECT_EQ(ws.metadata_version, 1u);
    EXPECT_EQ(ws.received_on, ip("192.168.1.5"));
}

TEST(WsHandleDatagram, SendersOffTheSubnetOrOwnOrIpv6AreIgnoredSilently) {
    WsHarness h;
    // Three senders are each dropped before parsing: one off the subnet, the host's own address
    // and an IPv6 address. Even junk from them leaves no observation and no note.
    for (std::string_view from : {"10.0.0.7", "192.168.1.5", "fe80::1"}) {
        EXPECT_TRUE(h.handle(hello("http://192.168.1.20/"), from).empty());
        EXPECT_TRUE(h.handle("junk", from).empty());
    }
    EXPECT_TRUE(ws_sent(h.channel.receiver).empty());
    EXPECT_TRUE(h.notes.empty());
}

TEST(WsHandleDatagram, OneSenderHoldsAtMost64EndpointsAtATime) {
    WsHarness h;
    std::vector<std::string> warnings;
    // With a PeerCap installed, a sender holding more than 64 endpoints triggers a single warning.
    // Here 70 Hellos yield 64 observations and exactly one warning.
    h.shared.peers =
        PeerCap("ws-discovery", [&](std::string_view line) { warnings.emplace_back(line); });
    const auto camera = [](std::string_view kind, int n) {
        return envelope("<d:" + std::string(kind) + ">" +
                        endpoint_xml("http://192.168.1.20/", "onvif://a", "1",
                                     "urn:uuid:cam-" + std::to_string(n)) +
                        "</d:" + std::string(kind) + ">");
    };
    for (int n = 0; n < 70; ++n) h.handle(camera("Hello", n));
    EXPECT_EQ(ws_sent(h.channel.receiver).size(), 64u);
    EXPECT_EQ(warnings.size(), 1u);

    // A Bye for cam-9 sends an ending observation with lifetime 0 and frees one slot. cam-70 then
    // fits and cam-71 is refused again, giving two observations.
    h.handle(camera("Bye", 9));
    h.handle(camera("Hello", 70));
    h.handle(camera("Hello", 71));
    const auto sent = ws_sent(h.channel.receiver);
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[0].lifetime, 0);
    EXPECT_EQ(ws_of(sent[1]).endpoint, "urn:uuid:cam-70");
    // Another sender is counted on its own.
    h.handle(camera("Hello", 72), "192.168.1.21");
    EXPECT_EQ(ws_sent(h.channel.receiver).size(), 1u);
}

TEST(WsHandleDatagram, UnusableXaddrsLeadToOneResolveIn600Seconds) {
    WsHarness h;
    for (std::string_view xaddrs : {"http://192.168.1.21/", "http://cam.local/",
                                    "ftp://192.168.1.20/", "http://u@192.168.1.20/", ""}) {
        WsHarness fresh;
        const auto out = fresh.handle(hello(xaddrs));
        ASSERT_EQ(out.size(), 1u) << xaddrs;
        EXPECT_EQ(out[0].destination, ip("239.255.255.250"));
        EXPECT_EQ(out[0].port, 3702);
        EXPECT_NE(
            out[0].text.find(
                "<wsd:Resolve><wsa:EndpointReference><wsa:Address>urn:uuid:cam-1</wsa:Address>"),
            std::string::npos);
        EXPECT_TRUE(ws_of(ws_sent(fresh.channel.receiver)[0]).xaddrs.empty());
    }
    // One harness checks the Resolve interval. After the first Resolve, a Hello with new scopes
    // and version at 599 seconds gets none, and the next Hello at 600 seconds gets another.
    EXPECT_EQ(h.handle(hello("http://cam.local/")).size(), 1u);
    h.now += seconds(599);
    EXPECT_TRUE(h.handle(hello("http://cam.local/", "onvif://b", "2")).empty());
    h.now += seconds(1);
    EXPECT_EQ(h.handle(hello("http://cam.local/", "onvif://c", "3")).size(), 1u);
    // A ResolveMatch never asks for a Resolve.
    WsHarness r;
    EXPECT_TRUE(r.handle(envelope("<d:ResolveMatches><d:ResolveMatch>" + endpoint_xml("") +
                                  "</d:ResolveMatch></d:ResolveMatches>"))
                    .empty());
}

TEST(WsHandleDatagram, ChangesEndTheOldFactsAndXaddrsAreInherited) {
    WsHarness h;
    // Drained after each: the world channel keeps only the newest of two equal observations.
    h.handle(hello("http://192.168.1.20/x"));
    auto sent = ws_sent(h.channel.receiver);
    h.handle(hello("http://192.168.1.20/x"));
    sent.push_back(ws_sent(h.channel.receiver).at(0));
    ASSERT_EQ(sent.size(), 2u);
    // An identical repeat renews the fact with a fresh 200-second lifetime.
    EXPECT_EQ(sent[1].lifetime, 200);

    // Changed scopes first end the old fact, with lifetime 0 and the old scopes, and then send the
    // new one.
    h.handle(hello("http://192.168.1.20/x", "onvif://changed"));
    sent = ws_sent(h.channel.receiver);
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[0].lifetime, 0);
    EXPECT_EQ(ws_of(sent[0]).scopes, std::vector<std::string>{"onvif://a"});
    EXPECT_EQ(sent[1].lifetime, 200);

    // No XAddrs, same MetadataVersion: the earlier ones; another version: none and a Resolve.
    EXPECT_TRUE(h.handle(hello("", "onvif://changed")).empty());
    sent = ws_sent(h.channel.receiver);
    // The inherited XAddr comes from the earlier Hello, and no Resolve is returned.
    EXPECT_EQ(ws_of(sent.back()).xaddrs, std::vector<std::string>{"http://192.168.1.20/x"});
    EXPECT_EQ(h.handle(hello("", "onvif://changed", "9")).size(), 1u);
    EXPECT_TRUE(ws_of(ws_sent(h.channel.receiver).back()).xaddrs.empty());
}

TEST(WsHandleDatagram, StaleInstancesAndByes) {
    WsHarness h;
    const auto with_instance = [](std::string_view id, std::string_view body) {
        // The AppSequence header carries InstanceId. After instance 5, instance 4 is dropped as
        // stale, while "+5" reads as 5 and is accepted.
        return envelope(
            body, "<d:AppSequence InstanceId=\"" + std::string(id) + "\" MessageNumber=\"1\"/>");
    };
    const std::string hello_body =
        "<d:Hello>" + endpoint_xml("http://192.168.1.20/") + "</d:Hello>";
    h.handle(with_instance("5", hello_body));
    EXPECT_EQ(ws_of(ws_sent(h.channel.receiver)[0]).app_instance, 5u);
    h.handle(with_instance("4", hello_body));
    EXPECT_TRUE(ws_sent(h.channel.receiver).empty());
    h.handle(with_instance("+5", hello_body));
    EXPECT_EQ(ws_sent(h.channel.receiver).size(), 1u);

    const std::string bye = envelope("<d:Bye>" + endpoint_xml("") + "</d:Bye>");
    // A Bye counts only from the sender that announced the endpoint. From .30 it does nothing.
    // From .20 it ends the fact once, and a second Bye finds nothing left to end.
    h.handle(bye, "192.168.1.30");
    EXPECT_TRUE(ws_sent(h.channel.receiver).empty());
    EXPECT_TRUE(h.handle(bye).empty());
    auto sent = ws_sent(h.channel.receiver);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].lifetime, 0);
    h.handle(bye);
    EXPECT_TRUE(ws_sent(h.channel.receiver).empty());
}

TEST(WsHandleDatagram, ReadsAtMost32MatchesAndIgnoresOtherMessages) {
    WsHarness h;
    std::string matches;
    for (int i = 0; i < 40; ++i) {
        matches += "<d:ProbeMatch>" +
                   endpoint_xml("http://192.168.1.20/", "s", "1", "urn:uuid:" + std::to_string(i)) +
                   "</d:ProbeMatch>";
    }
    // Of the 40 ProbeMatch entries only the first 32 are read.
    h.handle(envelope("<d:ProbeMatches>" + matches + "</d:ProbeMatches>"));
    EXPECT_EQ(ws_sent(h.channel.receiver).size(), 32u);

    // A Probe and an empty body are ignored without any note. Only packets that fail to parse
    // produce notes.
    EXPECT_TRUE(h.handle(envelope("<d:Probe/>")).empty());
    EXPECT_TRUE(h.handle(envelope("")).empty());
    EXPECT_TRUE(h.notes.empty());
    h.handle("<Other/>");
    ASSERT_EQ(h.notes.size(), 1u);
    // The first drop is reported at once, with a count of dropped packets since the previous note.
    EXPECT_EQ(h.notes[0],
              "ws-discovery: dropped packet from 192.168.1.20: not a SOAP envelope (1 dropped "
              "since last note)");
    h.now += seconds(600);
    h.handle("<s:Envelope xmlns:s='x'/>");
    h.now += seconds(600);
    h.handle(envelope("<d:Hello/>"));
    ASSERT_EQ(h.notes.size(), 3u);
    EXPECT_EQ(
        h.notes[1],
        "ws-discovery: dropped packet from 192.168.1.20: no body (1 dropped since last note)");
    EXPECT_EQ(h.notes[2],
              "ws-discovery: dropped packet from 192.168.1.20: no endpoint reference (1 dropped "
              "since last note)");
    // This oversized packet arrives within 600 seconds of the last note, so it is counted
    // silently. The next note, 600 seconds later, therefore reports 2 drops.
    h.handle(std::string(16385, ' '));
    h.now += seconds(600);
    h.handle("\xff");
    EXPECT_EQ(
        h.notes.back(),
        "ws-discovery: dropped packet from 192.168.1.20: not utf-8 (2 dropped since last note)");
}

TEST(WsHandleDatagram, ADeviceWithoutMacGetsOneDirectedProbeIn300Seconds) {
    WsHarness h;
    // With no MAC known, the observation holds only Address and WsDiscovery. A unicast Probe also
    // goes to the sender.
    h.mac.reset();
    auto out = h.handle(hello("http://192.168.1.20/"));
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0].destination, ip("192.168.1.20"));
    EXPECT_NE(out[0].text.find("<wsd:Probe/>"), std::string::npos);
    EXPECT_EQ(ws_sent(h.channel.receiver)[0].payload.size(), 2u);  // no Mac
    h.now += seconds(299);
    // Within 300 seconds no second directed Probe is sent, and a Bye returns nothing either.
    EXPECT_TRUE(h.handle(hello("http://192.168.1.20/")).empty());
    EXPECT_TRUE(h.handle(envelope("<d:Bye>" + endpoint_xml("") + "</d:Bye>")).empty());
    h.now += seconds(1);
    // Resolves come before the directed Probe.
    out = h.handle(hello(""));
    // At 300 seconds a Hello with empty XAddrs returns both the multicast Resolve and a new
    // directed Probe.
    ASSERT_EQ(out.size(), 2u);
    EXPECT_EQ(out[0].destination, ip("239.255.255.250"));
    EXPECT_EQ(out[1].destination, ip("192.168.1.20"));
}

TEST(WsSplitList, SplitsAtWhiteSpaceOnceEachFirst32) {
    // Splitting happens at ASCII white space and at the ideographic space U+3000. Duplicates are
    // dropped while keeping first-seen order, and at most 32 items are kept, ending at x31.
    EXPECT_EQ(ws_split_list(" a\u3000b\ta  b "), (std::vector<std::string>{"a", "b"}));
    std::string many;
    for (int i = 0; i < 40; ++i) many += "x" + std::to_string(i) + " ";
    const auto pieces = ws_split_list(many);
    ASSERT_EQ(pieces.size(), 32u);
    EXPECT_EQ(pieces.back(), "x31");
    // The InstanceId attribute is found by its local name, whatever its prefix.
    EXPECT_EQ(ws_find_instance_id({{"x:MessageNumber", "1"}, {"wsd:InstanceId", "7"}}), "7");
}

TEST(WsMessages, ProbesAndResolvesAreOneLineWithFreshIds) {
    // Both probes are written on one line with no white space between tags. The typed probe adds a
    // Types element with its own dn declaration.
    const auto untyped = ws_probe_message(std::nullopt);
    const auto typed = ws_probe_message(kWsTypedProbe);
    ASSERT_TRUE(untyped && typed);
    EXPECT_TRUE(untyped->starts_with(
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?><soap:Envelope "
        "xmlns:soap=\"http://www.w3.org/2003/05/soap-envelope\" "
        "xmlns:wsa=\"http://schemas.xmlsoap.org/ws/2004/08/addressing\" "
        "xmlns:wsd=\"http://schemas.xmlsoap.org/ws/2005/04/discovery\"><soap:Header>"
        "<wsa:To>urn:schemas-xmlsoap-org:ws:2005:04:discovery</wsa:To>"
        "<wsa:Action>http://schemas.xmlsoap.org/ws/2005/04/discovery/Probe</"
        "wsa:Action><wsa:MessageID>urn:uuid:"));
    EXPECT_TRUE(untyped->ends_with(
        "</wsa:MessageID></soap:Header><soap:Body><wsd:Probe/></soap:Body></soap:Envelope>"));
    EXPECT_TRUE(typed->ends_with(
        "<soap:Body><wsd:Probe><wsd:Types xmlns:dn=\"http://www.onvif.org/ver10/network/wsdl\">"
        "dn:NetworkVideoTransmitter</wsd:Types></wsd:Probe></soap:Body></soap:Envelope>"));
    EXPECT_EQ(untyped->find('\n'), std::string::npos);
    EXPECT_EQ(untyped->find("> <"), std::string::npos);
    // 45 characters cover "urn:uuid:" (9) plus a 36-character UUID, so each probe's MessageID is
    // compared whole.
    const auto id = [](const std::string& m) { return m.substr(m.find("urn:uuid:"), 45); };
    EXPECT_NE(id(*untyped), id(*typed));
    // The Resolve escapes &, <, > and " but leaves the apostrophe. Both generated messages must
    // reparse with ws_parse_xml.
    const auto resolve = ws_resolve_message("a&b<c>\"'");
    ASSERT_TRUE(resolve);
    EXPECT_NE(resolve->find("<wsa:Address>a&amp;b&lt;c&gt;&quot;'</wsa:Address>"),
              std::string::npos);
    EXPECT_NE(resolve->find("discovery/Resolve</wsa:Action>"), std::string::npos);
    EXPECT_TRUE(ws_parse_xml(*resolve));
    EXPECT_TRUE(ws_parse_xml(*typed));
}

TEST(WsInterfaces, TakeTheFirstCoveringRouteAndScopeByName) {
    const std::vector<core::RouteRow> routes = {
        {"lo", core::route_word({127, 0, 0, 0}), core::route_word({255, 0, 0, 0})},
        {"DOCKER0", core::route_word({172, 17, 0, 0}), core::route_word({255, 255, 0, 0})},
        {"eth0", core::route_word({192, 168, 1, 0}), core::route_word({255, 255, 255, 0})},
        {"wg0", core::route_word({10, 8, 0, 0}), core::route_word({255, 255, 255, 0})},
    };
    using boost::asio::ip::make_address_v4;
    const auto interfaces = ws_interfaces(
        {make_address_v4("10.8.0.2"), make_address_v4("127.0.0.2"), make_address_v4("172.17.0.1"),
         make_address_v4("192.168.1.5"), make_address_v4("203.0.113.9")},
        routes);
    ASSERT_EQ(interfaces.size(), 3u);
    // Scope follows the interface name: wg0 is Vpn, DOCKER0 is Docker regardless of case, and eth0
    // is Lan.
    EXPECT_EQ(interfaces[0].scope, core::AddressScope::Vpn);
    EXPECT_EQ(interfaces[1].scope, core::AddressScope::Docker);
    EXPECT_EQ(interfaces[2].name, "eth0");
    EXPECT_EQ(interfaces[2].scope, core::AddressScope::Lan);
    // The name "brand" yields Lan.
    EXPECT_EQ(ws_interface_scope("brand"), core::AddressScope::Lan);
}

TEST(WsPrune, DropsEntriesPastTheirAges) {
    WsShared shared;
    const WsClock::time_point t0{};
    shared.endpoints["e"].time = t0;
    shared.resolves["e"] = t0;
    shared.directed_probes[ip("10.0.0.1")] = t0;
    // An endpoint is kept at 199 seconds and gone by 300 seconds. Directed-probe times are also
    // gone by 300. Resolve times survive 300 and are gone by 600, matching the 600-second Resolve
    // interval above.
    ws_prune(shared, t0 + seconds(199));
    EXPECT_EQ(shared.endpoints.size(), 1u);
    ws_prune(shared, t0 + seconds(300));
    EXPECT_TRUE(shared.endpoints.empty());
    EXPECT_TRUE(shared.directed_probes.empty());
    EXPECT_EQ(shared.resolves.size(), 1u);
    ws_prune(shared, t0 + seconds(600));
    EXPECT_TRUE(shared.resolves.empty());
}

}  // namespace
}  // namespace karvo

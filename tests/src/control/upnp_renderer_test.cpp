/*
 * Tests the UPnP renderer client. It covers resolving URLs from a device description, parsing
 * services and tracks, fetching and caching descriptions and SCPD action lists, building SOAP
 * requests and reading their replies, and matching Ssdp announcements to an entity's UDNs. A
 * RendererCaches is passed into every fetch and holds what was fetched. The FakeRenderer records
 * requests, so the tests count them to see when the cache answered instead.
 */
#include "src/control/upnp_renderer.hpp"

#include <gtest/gtest.h>

#include "src/control/mini_xml.hpp"
#include "tests/core/world/world_builders.hpp"
#include "tests/src/control/fake_renderer.hpp"
#include "tests/src/fetch/loopback_context.hpp"
#include "tests/src/fetch/run_async.hpp"

using namespace karvo;
using karvo::testing::FakeRenderer;
using karvo::testing::RendererModel;
using Clock = std::chrono::steady_clock;

namespace {

using Described = std::expected<std::shared_ptr<const RendererDescription>, ControlError>;

// Runs fetch_renderer_description on the loopback context with the given caches, UDN list and
// time. Because the time is passed in, the tests can age the cache without waiting.
Described describe(RendererCaches& caches, const std::string& location,
                   std::vector<std::string> udns, Clock::time_point now) {
    return karvo::testing::run_async<Described>([&] {
        return fetch_renderer_description(karvo::testing::loopback_fetch_context(), caches,
                                          location, udns, now);
    });
}

TEST(JoinRendererUrl, SameHostAndPortOnly) {
    // The base has an explicit port 80, which the joined results print without.
    const core::Url base = *core::parse_url("http://10.0.0.5:80/dev/desc.xml");
    // Relative references are trimmed and resolved against the base directory, and an absolute
    // path keeps its query. An absolute URL is kept only on the same scheme, host and port.
    const std::pair<std::string, std::optional<std::string>> cases[] = {
        {" ctl ", "http://10.0.0.5/dev/ctl"},          {"/a?b", "http://10.0.0.5/a?b"},
        {"http://10.0.0.5:80/x", "http://10.0.0.5/x"}, {"http://10.0.0.9/x", std::nullopt},
        {"http://10.0.0.5:8080/x", std::nullopt},      {"https://10.0.0.5/x", std::nullopt},
    };
    for (const auto& [reference, want] : cases) {
        EXPECT_EQ(join_renderer_url(base, reference), want) << reference;
    }
}

TEST(RendererDescription, ParsesServicesAndTracks) {
    const core::Url base = *core::parse_url("http://10.0.0.5:49152/desc.xml");
    // The first AVTransport service has an off-host control URL and is skipped. The second is
    // used, but its SCPD URL on port 1 is dropped while the service stays.
    const std::string doc =
        "<root><device><UDN> uuid:ABC </UDN><serviceList>"
        "<service><serviceType>urn:schemas-upnp-org:service:AVTransport:1</serviceType>"
        "<controlURL>http://10.0.0.9/bad</controlURL></service>"
        "<service><serviceType>urn:schemas-upnp-org:service:AVTransport:1</serviceType>"
        "<controlURL>/avt</controlURL><SCPDURL>http://10.0.0.5:1/x.xml</SCPDURL></service>"
        "<service><serviceType>urn:schemas-upnp-org:service:RenderingControl:1</serviceType>"
        "<controlURL>/rc</controlURL><SCPDURL>/rc.xml</SCPDURL></service>"
        "</serviceList><track id=\"a\" >/one</track><track name=x id='b'>/two</track>"
        "<track p:ID = \"c&amp;d\">/three</track><track id=\"e\">http://8.8.8.8/x</track>"
        "</device></root>";
    const auto parsed = parse_renderer_description(base, doc);
    ASSERT_TRUE(parsed);
    // The UDN is trimmed, stripped of "uuid:" and lowercased.
    EXPECT_EQ(parsed->udn, "abc");
    ASSERT_TRUE(parsed->av_transport);
    EXPECT_EQ(parsed->av_transport->control_url, "http://10.0.0.5:49152/avt");
    EXPECT_EQ(parsed->av_transport->scpd_url, std::nullopt);
    ASSERT_TRUE(parsed->rendering_control);
    EXPECT_EQ(parsed->rendering_control->scpd_url, "http://10.0.0.5:49152/rc.xml");
    // "name=x" is no quoted pair, so the second track's attributes end there.
    const std::vector<RendererTrack> tracks = {{"a", "http://10.0.0.5:49152/one"},
                                               {"c&d", "http://10.0.0.5:49152/three"}};
    // Track ids are found by the attribute's local name in any case, allow spaces around "=", and
    // are unescaped. Track "e" points off-host and is dropped.
    EXPECT_EQ(parsed->tracks, tracks);
    // A description with no UDN is rejected, as is one with a DOCTYPE in any letter case or an
    // ENTITY declaration.
    EXPECT_FALSE(parse_renderer_description(base, "<root><device></device></root>"));
    EXPECT_FALSE(parse_renderer_description(base, "<!DocType x><root><udn>a</udn></root>"));
    EXPECT_FALSE(parse_renderer_description(base, "<root><!ENTITY x><udn>a</udn></root>"));
}

TEST(RendererDescription, FetchCacheAndUdnCheck) {
    FakeRenderer renderer;
    RendererCaches caches;
    // Every call takes an explicit time based on t0, so cache ageing follows these values only.
    const Clock::time_point t0 = Clock::now();
    // The UDN list matches when any entry equals the description's UDN, here renderer-1.
    const auto first = describe(caches, renderer.location(), {"x", "renderer-1"}, t0);
    ASSERT_TRUE(first) << first.error().message;
    EXPECT_EQ((*first)->tracks.size(), 2u);
    EXPECT_EQ((*first)->tracks[1].id, "t&2");
    // A young entry is used even after the device changed; its UDN is still checked.
    renderer.change([](RendererModel& m) { m.udn = "uuid:other"; });
    // 59.9 s is inside the 60-second lifetime, so no new request is made.
    const auto cached = describe(caches, renderer.location(), {"renderer-1"},
                                 t0 + std::chrono::milliseconds(59900));
    ASSERT_TRUE(cached);
    EXPECT_EQ(renderer.requests().size(), 1u);
    // The cached UDN is checked against each new list, so a different list fails without a fetch.
    const auto foreign = describe(caches, renderer.location(), {"renderer-2"}, t0);
    ASSERT_FALSE(foreign);
    EXPECT_EQ(foreign.error(), (ControlError{ControlErrorKind::NotControllable,
                                             "device description belongs to another device"}));
    // An empty UDN list never matches.
    EXPECT_FALSE(describe(caches, renderer.location(), {}, t0));
    // After 60 s the document is fetched again and now belongs to another device; it is kept.
    const auto aged =
        describe(caches, renderer.location(), {"renderer-1"}, t0 + std::chrono::seconds(60));
    ASSERT_FALSE(aged);
    EXPECT_EQ(aged.error().kind, ControlErrorKind::NotControllable);
    EXPECT_EQ(renderer.requests().size(), 2u);
    // The refetched document is served from the cache, so "other" matches at 61 s without a third
    // request.
    EXPECT_TRUE(describe(caches, renderer.location(), {"other"}, t0 + std::chrono::seconds(61)));
    EXPECT_EQ(renderer.requests().size(), 2u);
    // A failed fetch drops the entry.
    renderer.change([](RendererModel& m) { m.dtd = true; });
    // Removes the cached entry, so the next call fetches even at t0.
    forget_renderer_description(caches, renderer.location());
    const auto dtd = describe(caches, renderer.location(), {"other"}, t0);
    ASSERT_FALSE(dtd);
    EXPECT_EQ(dtd.error().message, "unreadable reply");
    // The failed fetch leaves no young entry behind.
    EXPECT_EQ(caches.descriptions.young(renderer.location(), t0), nullptr);
}

TEST(RendererDescription, FetchFailureModes) {
    struct Case {
        // Each case alters the fake before fetching and expects either success or this error kind.
        void (*mode)(RendererModel&);
        std::optional<ControlErrorKind> kind;
    };
    // A chunked reply is read, while a redirect is not followed and counts as unreachable. An
    // oversize body or a DTD is a protocol error, and a foreign UDN is not controllable.
    const Case cases[] = {
        {[](RendererModel& m) { m.chunked = true; }, std::nullopt},
        {[](RendererModel& m) { m.redirect = true; }, ControlErrorKind::EndpointUnreachable},
        {[](RendererModel& m) { m.oversize = true; }, ControlErrorKind::ProtocolError},
        {[](RendererModel& m) { m.dtd = true; }, ControlErrorKind::ProtocolError},
        {[](RendererModel& m) { m.udn = "uuid:foreign"; }, ControlErrorKind::NotControllable},
    };
    for (const Case& c : cases) {
        FakeRenderer renderer;
        renderer.change(c.mode);
        RendererCaches caches;
        const auto got = describe(caches, renderer.location(), {"renderer-1"}, Clock::now());
        EXPECT_EQ(got ? std::nullopt : std::optional(got.error().kind), c.kind);
        if (got) {
            // A successful fetch must include the AVTransport service.
            EXPECT_TRUE((*got)->av_transport);
        }
    }
    RendererCaches caches;
    // A location with a host name ends as EndpointUnreachable.
    const auto named = describe(caches, "http://tv.local:8080/desc.xml", {"a"}, Clock::now());
    ASSERT_FALSE(named);
    EXPECT_EQ(named.error().kind, ControlErrorKind::EndpointUnreachable);
}

TEST(ScpdActions, NamesCachedAndFailuresNot) {
    FakeRenderer renderer;
    RendererCaches caches;
    const Clock::time_point now = Clock::now();
    // Fetches one service's SCPD action names with the shared caches and a single fixed time.
    auto run = [&](RendererService service) {
        return karvo::testing::run_async<std::shared_ptr<const std::vector<std::string>>>([&] {
            return fetch_scpd_actions(karvo::testing::loopback_fetch_context(), caches, service,
                                      now);
        });
    };
    // The location up to its last slash, used as the base for the fake's other paths.
    const std::string base = renderer.location().substr(0, renderer.location().rfind('/'));
    // The service is given as type, control URL and SCPD URL; the fake's SCPD lists five actions.
    const auto names = run({"t", base + "/avt", base + "/avt.xml"});
    ASSERT_TRUE(names);
    EXPECT_EQ(names->size(), 5u);
    // The repeat call is answered from the cache, leaving one request in total.
    EXPECT_TRUE(run({"t", base + "/avt", base + "/avt.xml"}));
    EXPECT_EQ(renderer.requests().size(), 1u);
    // Without an SCPD URL the fetch fails without any request.
    EXPECT_FALSE(run({"t", base + "/avt", std::nullopt}));
    // A missing SCPD document fails and the failure is not cached. Each of the two tries makes a
    // request, for three in total.
    EXPECT_FALSE(run({"t", base + "/avt", base + "/missing.xml"}));
    EXPECT_FALSE(run({"t", base + "/avt", base + "/missing.xml"}));
    EXPECT_EQ(renderer.requests().size(), 3u);
}

TEST(UpnpSoap, RequestBytesAndReplies) {
    // The service type is escaped inside the xmlns:u attribute, and argument values inside their
    // elements, in the order given.
    EXPECT_EQ(upnp_soap_body("urn:a\"&", "SetVolume", {{"Channel", "Master"}, {"V", "<1>"}}),
              "<?xml version=\"1.0\" encoding=\"utf-8\"?><s:Envelope "
              "xmlns:s=\"http://schemas.xmlsoap.org/soap/envelope/\" "
              "s:encodingStyle=\"http://schemas.xmlsoap.org/soap/encoding/\"><s:Body><u:SetVolume "
              "xmlns:u=\"urn:a&quot;&amp;\"><Channel>Master</Channel><V>&lt;1&gt;</V></"
              "u:SetVolume></s:Body></s:Envelope>");
    struct Case {
        DeviceText reply;
        std::optional<std::map<std::string, std::string>> values;
        std::optional<DeviceCallError> error;
    };
    // A 200 needs a GetVolumeResponse element. Its children are keyed by lowercase local name and
    // trimmed, an empty element gives "", and of the two "b" elements the later wins. A 500 is
    // read from errorCode, trimmed and allowing "+", with a missing errorDescription giving "". A
    // negative code, 4294967296 or a 404 is Unreadable.
    const Case cases[] = {
        {{200,
          "<u:GetVolumeResponse><CurrentVolume>12</CurrentVolume><x:A/>"
          "<B> &amp;lt; </B><b>2</b></u:GetVolumeResponse>"},
         std::map<std::string, std::string>{{"currentvolume", "12"}, {"a", ""}, {"b", "2"}},
         std::nullopt},
        {{200, "<Other/>"}, std::nullopt, device_call::Unreadable{}},
        {{500, "<errorCode> 701 </errorCode><errorDescription>no</errorDescription>"},
         std::nullopt,
         device_call::Fault{701, "no"}},
        {{500, "<errorCode>+402</errorCode>"}, std::nullopt, device_call::Fault{402, ""}},
        {{500, "<errorCode>-1</errorCode>"}, std::nullopt, device_call::Unreadable{}},
        {{500, "<errorCode>4294967296</errorCode>"}, std::nullopt, device_call::Unreadable{}},
        {{404, ""}, std::nullopt, device_call::Unreadable{}},
    };
    for (const Case& c : cases) {
        const auto got = read_soap_reply("GetVolume", c.reply);
        if (c.values) {
            ASSERT_TRUE(got) << c.reply.body;
            EXPECT_EQ(*got, *c.values);
        } else {
            ASSERT_FALSE(got) << c.reply.body;
            EXPECT_EQ(got.error(), *c.error) << c.reply.body;
        }
    }
}

TEST(UpnpSoap, AgainstTheFakeRenderer) {
    FakeRenderer renderer;
    RendererCaches caches;
    // The description supplies the AVTransport control URL used for the calls below.
    const auto description = describe(caches, renderer.location(), {"renderer-1"}, Clock::now());
    ASSERT_TRUE(description);
    const RendererService avt = *(*description)->av_transport;
    using Reply = std::expected<std::map<std::string, std::string>, DeviceCallError>;
    // Sends one action to AVTransport through upnp_soap_action and returns the parsed reply
    // values.
    auto call = [&](const std::string& action, DeviceHeaders args) {
        return karvo::testing::run_async<Reply>([&] {
            return upnp_soap_action(karvo::testing::loopback_fetch_context(), avt, action, args);
        });
    };
    const auto info = call("GetTransportInfo", {{"InstanceID", "0"}});
    ASSERT_TRUE(info);
    // Reply keys are lowercased, so CurrentTransportState is read as currenttransportstate.
    EXPECT_EQ(info->at("currenttransportstate"), "STOPPED");
    const auto last = renderer.requests().back();
    // SOAPACTION is the quoted service type, "#", then the action name.
    EXPECT_NE(last.head.find("\r\nContent-Type: text/xml; charset=\"utf-8\"\r\nSOAPACTION: "
                             "\"urn:schemas-upnp-org:service:AVTransport:1#GetTransportInfo\"\r\n"
                             "Content-Length: "),
              std::string::npos)
        << last.head;
    ASSERT_TRUE(call("Play", {{"InstanceID", "0"}, {"Speed", "1"}}));
    // The fake applies Play to its own state.
    EXPECT_EQ(renderer.state().transport_state, "PLAYING");
    // Each errorCode, 401 included, comes back as a Fault with that code and the fake's
    // description.
    for (int code : {401, 701, 402}) {
        renderer.change([code](RendererModel& m) { m.fault = code; });
        const auto fault = call("Stop", {{"InstanceID", "0"}});
        ASSERT_FALSE(fault);
        EXPECT_EQ(fault.error(), (DeviceCallError{device_call::Fault{code, "no"}}));
    }
}

TEST(RendererLookup, UdnsAndAnnouncements) {
    core::World world;
    const auto& entity = core::test::add_entity(
        world, 1, 0,
        {core::IdentityKey{core::KeyClass::Udn, "abc"}, core::test::mac("aa:bb:cc:dd:ee:01"),
         core::IdentityKey{core::KeyClass::Udn, "def"}});
    // Only Udn keys are returned, in stored order; the MAC key is skipped.
    const std::vector<std::string> udns = entity_udns(world, entity.id);
    EXPECT_EQ(udns, (std::vector<std::string>{"abc", "def"}));
    // An unknown entity gives an empty list.
    EXPECT_TRUE(entity_udns(world, core::EntityId{99}).empty());

    core::Observation observation;
    observation.last_seen_at = core::Timestamp::from_seconds(1000);
    struct Case {
        core::Attribute attribute;
        std::optional<bool> renderer;
    };
    // The UDN follows a case-insensitive "uuid:" prefix, is trimmed, and is cut at "::". The
    // second field, when set, is used instead of the first. The third field decides
    // is_media_renderer. An empty UDN, a missing prefix, a UDN not in the list, or a non-Ssdp
    // attribute gives no match.
    const Case cases[] = {
        {core::attr::Ssdp{"x", "UUID:ABC", "urn:x:device:MediaRenderer:1", "http://l/"}, true},
        {core::attr::Ssdp{" uuid:DEF::urn:x ", std::nullopt, "upnp:rootdevice", "http://l/"},
         false},
        {core::attr::Ssdp{"uuid:def", std::nullopt, "x", "http://l/"}, false},
        {core::attr::Ssdp{"uuid:::x", std::nullopt, "x", "http://l/"}, std::nullopt},
        {core::attr::Ssdp{"urn:abc", std::nullopt, "x", "http://l/"}, std::nullopt},
        {core::attr::Ssdp{"uuid:abc", "zzz", "x", "http://l/"}, std::nullopt},
        {core::attr::Hostname{}, std::nullopt},
    };
    for (const Case& c : cases) {
        const auto got = match_renderer_announcement(udns, observation, c.attribute);
        // A match copies the announcement's location and the observation's last_seen_at.
        ASSERT_EQ(got.has_value(), c.renderer.has_value());
        if (got) {
            EXPECT_EQ(got->is_media_renderer, *c.renderer);
            EXPECT_EQ(got->location, "http://l/");
            EXPECT_EQ(got->last_seen_at, observation.last_seen_at);
        }
    }
}

}  // namespace

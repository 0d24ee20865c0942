/*
 * Exercises the control layer end to end. It covers picking an adapter for a capability, choosing
 * a control target from observations and host neighbour rows, and querying state or running
 * actions against loopback fake renderer, camera and printer devices. The query and act helpers
 * run the async calls through run_async with a loopback fetch context. In each test one
 * ControlShared is reused across calls, so cached descriptions and the fault memo from earlier
 * calls shape later ones. The fakes record the HTTP lines, SOAP actions and bodies they receive,
 * which lets the tests assert the exact order and count of requests.
 */
#include <gtest/gtest.h>

#include "src/control/control_action.hpp"
#include "src/control/control_query.hpp"
#include "tests/core/world/world_builders.hpp"
#include "tests/src/control/fake_camera.hpp"
#include "tests/src/control/fake_printer.hpp"
#include "tests/src/control/fake_renderer.hpp"
#include "tests/src/fetch/loopback_context.hpp"
#include "tests/src/fetch/run_async.hpp"

using namespace karvo;
using namespace karvo::core::test;
using karvo::testing::CameraModel;
using karvo::testing::FakeCamera;
using karvo::testing::FakeDevice;
using karvo::testing::FakePrinter;
using karvo::testing::FakeRenderer;
using karvo::testing::RendererModel;

namespace {

using Query = std::expected<AdapterReport, ControlError>;
using ActOutcome = std::expected<std::optional<std::string>, ControlError>;
// Matches capability 2, which the builders here create, and is the key under which action faults
// are remembered.
const core::CapabilityId kAdapterCap{2};

// Stores a copy in the world and returns a reference to the stored observation, so a caller can
// change it afterwards, as the retraction test does. `seen` is in whole seconds.
core::Observation& add_observation(core::World& world, std::uint64_t id,
                                   std::vector<core::Attribute> payload, std::int64_t seen) {
    core::Observation o;
    o.id = core::ObservationId{id};
    o.payload = std::move(payload);
    o.last_seen_at = core::Timestamp::from_seconds(seen);
    world.observations[o.id] = o;
    return world.observations[o.id];
}

// A renderer entity with one SSDP announcement of `location`.
core::World renderer_world(const std::string& location) {
    // Entity 1 carries the renderer-1 UDN key. Capability 2's identity is lower case while the
    // SSDP type is mixed case, so selection has to match them without regard to case.
    core::World world;
    add_entity(world, 1, 0, {udn("renderer-1")});
    add_capability(world, 2, 1, {"upnp-device:urn:schemas-upnp-org:device:mediarenderer:1"});
    add_observation(world, 10,
                    {core::attr::Ssdp{"uuid:renderer-1::urn:x", std::nullopt,
                                      "urn:schemas-upnp-org:device:MediaRenderer:1", location}},
                    100);
    return world;
}

// Points at the fake's description URL with the UDN renderer-1. The RendererQuery test shows that
// the description's UDN element carries that id after "uuid:".
ControlTarget renderer_target(const FakeRenderer& renderer) {
    return control_target::UpnpAv{renderer.location(), {"renderer-1"}};
}

// Runs query_control_state to completion and hands back either the report or the ControlError.
Query query(const std::shared_ptr<ControlShared>& shared, const ControlTarget& target) {
    return karvo::testing::run_async<Query>([&] {
        return query_control_state(shared, karvo::testing::loopback_fetch_context(), kAdapterCap,
                                   target);
    });
}

ActOutcome act(const std::shared_ptr<ControlShared>& shared, const ControlTarget& target,
               ActionRequest request) {
    return karvo::testing::run_async<ActOutcome>([&] {
        return run_control_action(shared, karvo::testing::loopback_fetch_context(), kAdapterCap,
                                  target, request);
    });
}

// Keeps the action ids in order, so the tests check both which actions are offered and their
// order.
std::vector<std::string> ids(const std::vector<ActionView>& actions) {
    std::vector<std::string> out;
    for (const auto& a : actions) out.push_back(a.id);
    return out;
}

// An IPP identity with an IPP endpoint gives Ipp. Adding a media renderer identity to the same
// capability switches it to UpnpAv, so the UPnP rule is tried first. An ONVIF identity alone picks
// nothing; the camera needs a supported WS-Discovery observation with an xaddr to get Onvif.
TEST(PickControlAdapter, RulesInOrder) {
    core::World world;
    auto& printer = add_capability(world, 2, 1, {"ipp:x"}, core::CapabilityKind::Printing,
                                   {endpoint(5, "ipp", "printer.local")});
    EXPECT_EQ(pick_control_adapter(world, printer), ControlAdapter::Ipp);
    printer.identities.push_back("upnp-device:urn:x:device:mediarenderer:1");
    EXPECT_EQ(pick_control_adapter(world, printer), ControlAdapter::UpnpAv);
    auto& camera = add_capability(world, 3, 1, {"onvif:device"}, core::CapabilityKind::Camera);
    EXPECT_EQ(pick_control_adapter(world, camera), std::nullopt);
    core::attr::WsDiscovery ws;
    ws.xaddrs = {"http://10.0.0.3/onvif/device_service"};
    add_observation(world, 10, {ws}, 1);
    // Without this support edge, observation 10 would not count for capability 3.
    world.support.insert(core::SupportEdge{core::CapabilityId{3}, core::ObservationId{10}});
    EXPECT_EQ(pick_control_adapter(world, world.capabilities.at(core::CapabilityId{3})),
              ControlAdapter::Onvif);
}

// Observation 10 (seen at 100) and 12 (also 100) tie on every measure, and 12 wins as the later
// one met. Observation 11 is newer but only a root device announcement. Observation 13 is the
// newest of all but retracted, so it is ignored.
TEST(SelectControlTarget, BestRendererAnnouncement) {
    core::World world = renderer_world("http://10.0.0.5/old");
    // The root device seen a second ago loses to the renderer announcement of an hour ago.
    add_observation(world, 11,
                    {core::attr::Ssdp{"uuid:renderer-1::upnp:rootdevice", std::nullopt,
                                      "upnp:rootdevice", "http://10.0.0.5/root"}},
                    3700);
    add_observation(world, 12,
                    {core::attr::Ssdp{"uuid:renderer-1", std::nullopt,
                                      "urn:x:device:MediaRenderer:1", "http://10.0.0.5/tie"}},
                    100);
    auto& retracted = add_observation(
        world, 13,
        {core::attr::Ssdp{"uuid:renderer-1", std::nullopt, "mediarenderer", "http://10.0.0.5/r"}},
        9999);
    retracted.retracted_at = core::Timestamp::from_seconds(1);
    const auto& capability = world.capabilities.at(kAdapterCap);
    const auto target = select_control_target(world, capability, ControlAdapter::UpnpAv, {});
    ASSERT_TRUE(target);
    const auto& upnp = std::get<control_target::UpnpAv>(*target);
    EXPECT_EQ(upnp.location, "http://10.0.0.5/tie");  // a full tie: the later one met
    EXPECT_EQ(upnp.udns, std::vector<std::string>{"renderer-1"});

    // With no identity keys there is no UDN to target, so selection fails.
    world.entities.at(core::EntityId{1}).identity_keys.clear();
    EXPECT_FALSE(select_control_target(world, capability, ControlAdapter::UpnpAv, {}));
}

TEST(SelectControlTarget, NamedPrinterHostTakesTheEntityAddress) {
    core::World world;
    add_entity(world, 1, 0, {mac("aa:bb:cc:dd:ee:04")});
    const auto& printer = add_capability(world, 2, 1, {"ipp:x"}, core::CapabilityKind::Printing,
                                         {endpoint(5, "ipp", "printer.local", 631)});
    const core::HostContext none;
    auto target = select_control_target(world, printer, ControlAdapter::Ipp, none);
    ASSERT_TRUE(target);
    EXPECT_EQ(std::get<control_target::Ipp>(*target).printer.href(),
              "http://printer.local:631/ipp/print");
    const core::HostContext rows{
        {core::NeighborEntry{"aa:bb:cc:dd:ee:09", "lan0", core::Timestamp::from_seconds(5),
                             ip("10.77.0.9")},
         core::NeighborEntry{"aa:bb:cc:dd:ee:04", "lan0", core::Timestamp::from_seconds(5),
                             ip("10.77.0.4")}},
        {}};
    target = select_control_target(world, printer, ControlAdapter::Ipp, rows);
    EXPECT_EQ(std::get<control_target::Ipp>(*target).printer.href(),
              "http://10.77.0.4:631/ipp/print");
    // An address literal is never replaced.
    const auto& literal = add_capability(world, 3, 1, {"ipp:y"}, core::CapabilityKind::Printing,
                                         {endpoint(6, "ipp", "10.77.0.5")});
    target = select_control_target(world, literal, ControlAdapter::Ipp, rows);
    EXPECT_EQ(std::get<control_target::Ipp>(*target).printer.href(),
              "http://10.77.0.5:631/ipp/print");
}

// While printer.local has no address, the first address literal in endpoint order serves. That is
// fd00::4, bracketed in the href with port 8631, ahead of 10.77.0.4. The other name, other.local,
// is passed over. Once a neighbour row gives the name an address, the first endpoint wins with its
// own port.
TEST(SelectControlTarget, PrinterAddressLiteralServesWhileItsNameHasNoAddress) {
    // An mDNS printer: the SRV target's name first, then its address record's literals.
    core::World world;
    add_entity(world, 1, 0, {mac("aa:bb:cc:dd:ee:04")});
    const auto& printer = add_capability(
        world, 2, 1, {"ipp:x"}, core::CapabilityKind::Printing,
        {endpoint(5, "ipp", "printer.local", 8631), endpoint(6, "ipp", "other.local"),
         endpoint(7, "ipp", "fd00::4", 8631), endpoint(8, "ipp", "10.77.0.4", 8631)});
    auto target = select_control_target(world, printer, ControlAdapter::Ipp, {});
    ASSERT_TRUE(target);
    EXPECT_EQ(std::get<control_target::Ipp>(*target).printer.href(),
              "http://[fd00::4]:8631/ipp/print");
    // Once the name has an address through the device's MAC, the first endpoint serves.
    const core::HostContext rows{
        {core::NeighborEntry{"aa:bb:cc:dd:ee:04", "lan0", core::Timestamp::from_seconds(5),
                             ip("10.77.0.9")}},
        {}};
    target = select_control_target(world, printer, ControlAdapter::Ipp, rows);
    EXPECT_EQ(std::get<control_target::Ipp>(*target).printer.href(),
              "http://10.77.0.9:8631/ipp/print");
}

// The state " PLAYING " is trimmed and lowered to "playing". The empty entry in the action list is
// skipped, and while playing Play is not offered. The calls go GetTransportInfo,
// GetCurrentTransportActions, GetMediaInfo, then GetVolume and GetMute. Each service description
// is fetched once, after its first POSTs.
TEST(RendererQuery, ReportAndCallOrder) {
    FakeRenderer renderer;
    const std::string two = renderer.base() + "/media/two.mp3";
    renderer.change([&](RendererModel& m) {
        m.transport_state = " PLAYING ";
        m.actions_list = "Play, Pause,,Stop";
        m.current_uri = two;
        m.volume = 42;
    });
    auto shared = std::make_shared<ControlShared>();
    const auto got = query(shared, renderer_target(renderer));
    ASSERT_TRUE(got) << got.error().message;
    EXPECT_EQ(got->summary.state, "playing");
    EXPECT_EQ(got->summary.source, "t&2");
    EXPECT_EQ(got->summary.volume, 42);
    EXPECT_EQ(got->summary.mute, false);
    EXPECT_TRUE(got->enriched);
    EXPECT_EQ(ids(got->actions), (std::vector<std::string>{"media.pause", "media.stop",
                                                           "media.mute", "media.set_volume"}));
    EXPECT_EQ(renderer.soap_actions(),
              (std::vector<std::string>{"GetTransportInfo", "GetCurrentTransportActions",
                                        "GetMediaInfo", "GetVolume", "GetMute"}));
    EXPECT_EQ(renderer.lines(),
              (std::vector<std::string>{"GET /desc.xml", "POST /avt", "POST /avt", "GET /avt.xml",
                                        "POST /avt", "POST /rc", "POST /rc", "GET /rc.xml"}));
    const auto& volume = got->actions[3].parameters.at(0);
    // The set_volume parameter is pre-filled with the volume just read.
    EXPECT_EQ(volume.current, JsonValue(42));

    // A fault on GetTransportInfo ends the query; the description stays cached.
    renderer.change([](RendererModel& m) { m.fault = 402; });
    const auto failed = query(shared, renderer_target(renderer));
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error().message, "device error 402");
}

// A description with only RenderingControl yields an empty summary and no actions. It still counts
// as enriched and costs exactly one request. Any media action then fails as not controllable.
TEST(RendererQuery, WithoutAvTransportNothingMoreIsSent) {
    FakeDevice device([](const karvo::testing::DeviceRequest&) {
        return karvo::testing::DeviceAnswer{karvo::testing::http_reply(
            200,
            "<root><UDN>uuid:renderer-1</UDN><service><serviceType>urn:schemas-upnp-org:"
            "service:RenderingControl:1</serviceType><controlURL>/rc</controlURL></service>"
            "</root>")};
    });
    auto shared = std::make_shared<ControlShared>();
    const auto got =
        query(shared, control_target::UpnpAv{device.base() + "/desc.xml", {"renderer-1"}});
    ASSERT_TRUE(got);
    EXPECT_EQ(got->summary, ControlSummary{});
    EXPECT_TRUE(got->actions.empty());
    EXPECT_TRUE(got->enriched);
    EXPECT_EQ(device.requests().size(), 1u);
    const auto action =
        act(shared, control_target::UpnpAv{device.base() + "/desc.xml", {"renderer-1"}},
            {"media.play", {}});
    ASSERT_FALSE(action);
    EXPECT_EQ(action.error(),
              (ControlError{ControlErrorKind::NotControllable, "no AVTransport service"}));
}

// Base, with no list and no names while playing, offers only stop. Service names and the current
// action list are compared ignoring case: in the paused case pause is listed but missing from the
// names, so only play and stop remain. Recording or no state offers nothing. In rc_names the
// RenderingControl names must match exactly, so setmute drops mute. Its list lacks
// SetAVTransportURI, so select_source goes too despite two tracks.
TEST(RendererOffers, Rules) {
    auto names = [](std::vector<std::string> n) {
        return std::make_shared<const std::vector<std::string>>(std::move(n));
    };
    struct Case {
        std::string name;
        RendererFacts facts;
        std::vector<std::string> offered;
    };
    RendererFacts base;
    base.raw_state = "PLAYING";
    RendererFacts paused = base;
    paused.raw_state = "PAUSED_PLAYBACK";
    paused.transport_actions = std::vector<std::string>{"Play", "Pause", "Stop"};
    paused.avt_names = names({"play", "stop"});
    RendererFacts recording = base;
    recording.raw_state = "PAUSED_RECORDING";
    RendererFacts no_state = base;
    no_state.raw_state.reset();
    RendererFacts controls = base;
    controls.rendering_control = true;
    controls.mute = true;
    controls.volume = 150;
    controls.tracks = {"a", "b"};
    controls.current_track = "b";
    RendererFacts rc_names = controls;
    rc_names.rc_names = names({"SetVolume", "setmute"});
    rc_names.transport_actions = std::vector<std::string>{"Stop"};
    // What a real renderer answers: its current actions in capitals.
    RendererFacts capitals = base;
    capitals.transport_actions = std::vector<std::string>{"PAUSE", "STOP", "SEEK"};
    capitals.avt_names = names({"SetAVTransportURI", "Play", "Stop", "Pause", "Seek"});
    RendererFacts capitals_stopped = capitals;
    capitals_stopped.raw_state = "STOPPED";
    capitals_stopped.transport_actions = std::vector<std::string>{"PLAY", "SETAVTRANSPORTURI"};
    capitals_stopped.tracks = {"a"};
    const Case cases[] = {
        {"no list, no names, playing", base, {"media.stop"}},
        {"names and list ignore case", paused, {"media.play", "media.stop"}},
        {"capital list while playing", capitals, {"media.pause", "media.stop"}},
        {"capital list while stopped", capitals_stopped, {"media.play", "media.select_source"}},
        {"paused recording", recording, {}},
        {"no state", no_state, {}},
        {"rendering control and tracks",
         controls,
         {"media.stop", "media.mute", "media.set_volume", "media.select_source"}},
        {"names exact for rendering control", rc_names, {"media.stop", "media.set_volume"}},
    };
    ControlShared shared;
    for (const Case& c : cases) {
        EXPECT_EQ(ids(renderer_actions(shared, kAdapterCap, c.facts)), c.offered) << c.name;
    }
    const auto actions = renderer_actions(shared, kAdapterCap, controls);
    // Set volume keeps the raw 150 as its current value. Select source starts at the current track
    // "b" and is placed in Detail.
    EXPECT_EQ(actions[2].parameters[0].current, JsonValue(150));
    EXPECT_EQ(actions[3].parameters[0].current, JsonValue("b"));
    EXPECT_EQ(actions[3].placement, ActionPlacement::Detail);

    // The fault is remembered together with the state text "PLAYING". Stop is therefore disabled
    // while playing but still enabled when paused.
    record_action_fault(shared.fault_memo, kAdapterCap, "media.stop", 701, "PLAYING");
    EXPECT_FALSE(renderer_actions(shared, kAdapterCap, base)[0].enabled);
    EXPECT_TRUE(renderer_actions(shared, kAdapterCap, paused)[1].enabled);
}

// Volume allows surrounding spaces and a leading plus. It rejects values over 255, negatives,
// inner spaces, empty text, a bare plus and "0255". State words are matched case-sensitively, so
// lower-case "playing" gives "unknown".
TEST(RendererQuery, Readings) {
    const std::pair<std::string, std::optional<std::uint8_t>> volumes[] = {
        {" +42 ", 42}, {"256", std::nullopt}, {"-1", std::nullopt}, {"1 2", std::nullopt},
        {"150", 150},  {"", std::nullopt},    {"+", std::nullopt},  {"0255", std::nullopt},
    };
    for (const auto& [text, want] : volumes) EXPECT_EQ(read_volume(text), want) << text;
    const std::pair<std::string, std::string> words[] = {
        {"PLAYING", "playing"},         {"NO_MEDIA_PRESENT", "stopped"},
        {"PAUSED_RECORDING", "paused"}, {"TRANSITIONING", "transitioning"},
        {"playing", "unknown"},
    };
    for (const auto& [raw, word] : words) EXPECT_EQ(transport_state_word(raw), word);

    FakeRenderer renderer;
    const std::string two = renderer.base() + "/media/two.mp3";
    renderer.change([&](RendererModel& m) {
        // An 81-character title is passed over and the source falls back to the track label. A
        // short title like "Song" is used as is.
        m.current_metadata =
            "<DIDL-Lite><dc:title>" + std::string(81, 'x') + "</dc:title></DIDL-Lite>";
        m.current_uri = two;
    });
    auto shared = std::make_shared<ControlShared>();
    auto got = query(shared, renderer_target(renderer));
    ASSERT_TRUE(got);
    EXPECT_EQ(got->summary.source, "t&2");
    renderer.change([](RendererModel& m) {
        m.current_metadata = "<DIDL-Lite><dc:title>Song</dc:title></DIDL-Lite>";
    });
    got = query(shared, renderer_target(renderer));
    EXPECT_EQ(got->summary.source, "Song");
}

// Selecting a source while playing sends Stop, SetAVTransportURI and Play; while paused it sends
// only SetAVTransportURI. An unknown source fails after GetTransportInfo alone. The URI sent is a
// loopback http address with empty metadata.
TEST(RendererActions, CallsSentAndFaults) {
    FakeRenderer renderer;
    auto shared = std::make_shared<ControlShared>();
    const ControlTarget target = renderer_target(renderer);
    auto after = [&](std::size_t from) {
        auto all = renderer.soap_actions();
        return std::vector<std::string>(all.begin() + static_cast<long>(from), all.end());
    };

    renderer.change([](RendererModel& m) { m.transport_state = "PLAYING"; });
    ASSERT_TRUE(act(shared, target, {"media.select_source", std::string("t1")}));
    EXPECT_EQ(after(0),
              (std::vector<std::string>{"GetTransportInfo", "Stop", "SetAVTransportURI", "Play"}));
    // Play is the last request, so the one before it is SetAVTransportURI.
    const std::string set_uri = renderer.requests().at(renderer.requests().size() - 2).body;
    EXPECT_NE(set_uri.find("<CurrentURI>http://127.0.0.1:"), std::string::npos);
    EXPECT_NE(set_uri.find("<CurrentURIMetaData></CurrentURIMetaData>"), std::string::npos);

    renderer.change([](RendererModel& m) { m.transport_state = "PAUSED_PLAYBACK"; });
    std::size_t mark = renderer.soap_actions().size();
    ASSERT_TRUE(act(shared, target, {"media.select_source", std::string("t&2")}));
    EXPECT_EQ(after(mark), (std::vector<std::string>{"GetTransportInfo", "SetAVTransportURI"}));

    mark = renderer.soap_actions().size();
    const auto unknown = act(shared, target, {"media.select_source", std::string("nope")});
    EXPECT_EQ(unknown.error(),
              (ControlError{ControlErrorKind::InvalidParameters, "unknown source"}));
    EXPECT_EQ(after(mark), std::vector<std::string>{"GetTransportInfo"});

    // Volume is set on instance 0, Master channel. The following play carries Speed 1, and a
    // printer action is refused by the renderer adapter.
    ASSERT_TRUE(act(shared, target, {"media.set_volume", std::uint8_t{7}}));
    EXPECT_NE(
        renderer.requests().back().body.find(
            "<InstanceID>0</InstanceID><Channel>Master</Channel><DesiredVolume>7</DesiredVolume>"),
        std::string::npos);
    ASSERT_TRUE(act(shared, target, {"media.mute", true}));
    EXPECT_TRUE(renderer.state().mute);
    ASSERT_TRUE(act(shared, target, {"media.play", {}}));
    EXPECT_NE(renderer.requests().back().body.find("<Speed>1</Speed>"), std::string::npos);
    EXPECT_EQ(act(shared, target, {"printer.open_queue", {}}).error().message,
              "not a media action");

    // Fault 701 refuses the action and is remembered. Because GetTransportInfo faulted too, it is
    // remembered with no state. Fault 402 is reported as a plain device error and is not
    // remembered.
    renderer.change([](RendererModel& m) {
        m.transport_state = "STOPPED";
        m.fault = 701;
    });
    const auto refused = act(shared, target, {"media.play", {}});
    EXPECT_EQ(refused.error(), (ControlError{ControlErrorKind::ActionUnavailable,
                                             "device rejected the action (701)"}));
    // GetTransportInfo failed too, so the memo holds no state text.
    EXPECT_TRUE(action_known_to_fail(shared->fault_memo, kAdapterCap, "media.play", std::nullopt));
    renderer.change([](RendererModel& m) { m.fault = 402; });
    EXPECT_EQ(act(shared, target, {"media.stop", {}}).error().message, "device error 402");
    EXPECT_FALSE(action_known_to_fail(shared->fault_memo, kAdapterCap, "media.stop", std::nullopt));
}

// Mute fails with no RenderingControl, after only the GetTransportInfo call.
TEST(RendererActions, WithoutRenderingControlNothingIsSent) {
    FakeRenderer renderer;
    renderer.change([](RendererModel& m) { m.rendering_control = false; });
    auto shared = std::make_shared<ControlShared>();
    const auto got = act(shared, renderer_target(renderer), {"media.mute", true});
    EXPECT_EQ(got.error(),
              (ControlError{ControlErrorKind::ActionUnavailable, "no RenderingControl"}));
    EXPECT_EQ(renderer.soap_actions(), std::vector<std::string>{"GetTransportInfo"});
}

// The query reports manufacturer, model and firmware as facts and offers only camera.open_stream.
TEST(CameraAdapter, QueryAndStream) {
    FakeCamera camera;
    auto shared = std::make_shared<ControlShared>();
    const ControlTarget target = control_target::Onvif{*core::parse_url(camera.device_url())};
    auto got = query(shared, target);
    ASSERT_TRUE(got);
    EXPECT_EQ(got->summary.facts,
              (std::vector<ControlFact>{
                  {"manufacturer", "Acme"}, {"model", "Cam 1"}, {"firmware", "2.0"}}));
    EXPECT_EQ(ids(got->actions), std::vector<std::string>{"camera.open_stream"});
    EXPECT_TRUE(got->enriched);

    // The empty token and the 65-character token are skipped, so the third profile's token is sent
    // still escaped. Credentials are removed from the returned stream URI, and opening a stream
    // costs three requests.
    camera.change([](CameraModel& m) {
        m.stream_uri = "rtsp://user:pw@127.0.0.1:554/live";
        m.profiles = "<trt:Profiles token=\"\"/><trt:Profiles token='" + std::string(65, 'p') +
                     "'/><trt:Profiles fixed='1' token='a&amp;b'/>";
    });
    const std::size_t before = camera.requests().size();
    auto stream = act(shared, target, {"camera.open_stream", {}});
    ASSERT_TRUE(stream) << stream.error().message;
    EXPECT_EQ(*stream, "rtsp://127.0.0.1:554/live");
    EXPECT_NE(camera.requests().back().body.find("<trt:ProfileToken>a&amp;b</trt:ProfileToken>"),
              std::string::npos);
    EXPECT_EQ(camera.requests().size(), before + 3);

    camera.change([](CameraModel& m) { m.stream_uri = "rtsp://10.0.0.9/live"; });
    EXPECT_EQ(act(shared, target, {"camera.open_stream", {}}).error().message,
              "no usable stream address");
    camera.change([](CameraModel& m) { m.profiles = "<trt:Profiles token=\"x/>"; });
    EXPECT_EQ(act(shared, target, {"camera.open_stream", {}}).error(),
              (ControlError{ControlErrorKind::ProtocolError, "no media profile"}));
    const std::size_t sent = camera.requests().size();
    EXPECT_EQ(act(shared, target, {"media.play", {}}).error().message,
              "camera adapter is read-only");
    EXPECT_EQ(camera.requests().size(), sent);

    // A 401 with an empty body still makes the query succeed, with state auth_required, no facts,
    // no actions and not enriched. Opening a stream then fails and is remembered. After the camera
    // recovers, open_stream is offered but disabled because of that memo.
    camera.change([](CameraModel& m) {
        m.fail_status = 401;
        m.fail_body = "";
    });
    got = query(shared, target);
    ASSERT_TRUE(got);
    EXPECT_EQ(got->summary.state, "auth_required");
    EXPECT_TRUE(got->summary.facts.empty());
    EXPECT_FALSE(got->enriched);
    EXPECT_TRUE(got->actions.empty());
    EXPECT_EQ(act(shared, target, {"camera.open_stream", {}}).error(),
              (ControlError{ControlErrorKind::ActionUnavailable, "camera requires credentials"}));
    EXPECT_TRUE(
        action_known_to_fail(shared->fault_memo, kAdapterCap, "camera.open_stream", std::nullopt));
    camera.change([](CameraModel& m) { m.fail_status = 0; });
    got = query(shared, target);
    EXPECT_FALSE(got->actions.at(0).enabled);
}

// With no printer-more-info attribute the printer has no queue page. Once the printer answers with
// one, open_queue returns its URL. A camera action is refused without any request, and the query
// then offers open_queue enabled.
TEST(PrinterAdapter, OpenQueue) {
    FakePrinter printer;
    auto shared = std::make_shared<ControlShared>();
    const ControlTarget target = control_target::Ipp{
        *core::parse_url("http://127.0.0.1:" + std::to_string(printer.port()) + "/ipp/print")};
    EXPECT_EQ(act(shared, target, {"printer.open_queue", {}}).error(),
              (ControlError{ControlErrorKind::ActionUnavailable, "no queue page"}));
    printer.set({0, 200, true, {{0x45, "printer-more-info", "http://127.0.0.1/q"}}});
    EXPECT_EQ(act(shared, target, {"printer.open_queue", {}}), "http://127.0.0.1/q");
    const std::size_t sent = printer.requests().size();
    EXPECT_EQ(act(shared, target, {"camera.open_stream", {}}).error().message,
              "printer adapter is read-only");
    EXPECT_EQ(printer.requests().size(), sent);
    const auto report = query(shared, target);
    ASSERT_TRUE(report);
    EXPECT_TRUE(report->actions.at(0).enabled);
}

}  // namespace

/*
 * Tests the ONVIF client. It covers picking a device URL from the discovery observations that
 * support a camera capability, the exact SOAP request sent, how HTTP status and fault text map to
 * DeviceCallError, and accepting a media address only on the device's own host and port. Calls go
 * through the loopback fetch context to a FakeCamera, which records requests and whose replies
 * change() can alter.
 */
#include "src/control/onvif_client.hpp"

#include <gtest/gtest.h>

#include "tests/core/world/world_builders.hpp"
#include "tests/src/control/fake_camera.hpp"
#include "tests/src/fetch/loopback_context.hpp"
#include "tests/src/fetch/run_async.hpp"

using namespace karvo;
using karvo::testing::CameraModel;
using karvo::testing::FakeCamera;

namespace {

using CallReply = std::expected<std::string, DeviceCallError>;

// Runs onvif_soap_call on the loopback context; the url is dereferenced unchecked, so it must
// parse.
CallReply call(const std::string& url, const std::string& ns, const std::string& op,
               const std::string& body) {
    return karvo::testing::run_async<CallReply>([&] {
        return onvif_soap_call(karvo::testing::loopback_fetch_context(), *core::parse_url(url), ns,
                               op, body);
    });
}

// Adds a discovery observation with the given xaddrs and links it to the capability through a
// support edge, the link onvif_device_url follows.
void add_camera_observation(core::World& world, std::uint64_t id, core::CapabilityId capability,
                            std::vector<std::string> xaddrs, bool retracted = false) {
    core::Observation o;
    o.id = core::ObservationId{id};
    o.source = "wsd";
    core::attr::WsDiscovery ws;
    ws.xaddrs = std::move(xaddrs);
    o.payload = {core::attr::Hostname{"cam"}, ws};
    o.expires_at = core::Timestamp::from_seconds(1);  // long expired: still counts
    if (retracted) o.retracted_at = core::Timestamp::from_seconds(2);
    world.observations[o.id] = o;
    world.support.insert(core::SupportEdge{capability, o.id});
}

TEST(OnvifDeviceUrl, FirstHttpXaddrOfUnretractedObservations) {
    core::World world;
    auto& camera = core::test::add_capability(world, 2, 1, {"x", "onvif:device"});
    camera.kind = core::CapabilityKind::Camera;
    // With no supporting observations there is no URL.
    EXPECT_EQ(onvif_device_url(world, camera), std::nullopt);
    // Observation 10 is retracted and skipped. In 11 the https entry and the unparsable one are
    // passed over for its http address, which is chosen over 12's. Observation 13 supports another
    // capability.
    add_camera_observation(world, 10, camera.id, {"http://10.0.0.1/retracted"}, true);
    add_camera_observation(world, 11, camera.id,
                           {"https://10.0.0.3/x", "::bad", "http://10.0.0.3/onvif"});
    add_camera_observation(world, 12, camera.id, {"http://10.0.0.4/later"});
    add_camera_observation(world, 13, core::CapabilityId{99}, {"http://10.0.0.5/other"});
    EXPECT_EQ(onvif_device_url(world, camera)->href(), "http://10.0.0.3/onvif");
    // The identity must be exactly "onvif:device"; a different letter case fails.
    camera.identities = {"onvif:Device"};
    EXPECT_EQ(onvif_device_url(world, camera), std::nullopt);
    camera.identities = {"onvif:device"};
    // The capability must also be a Camera.
    camera.kind = core::CapabilityKind::Printing;
    EXPECT_EQ(onvif_device_url(world, camera), std::nullopt);

    core::World https_only;
    auto& other = core::test::add_capability(https_only, 2, 1, {"onvif:device"});
    other.kind = core::CapabilityKind::Camera;
    add_camera_observation(https_only, 10, other.id, {"https://10.0.0.3/x"});
    // An observation with only an https address yields no URL.
    EXPECT_EQ(onvif_device_url(https_only, other), std::nullopt);
}

TEST(OnvifSoap, RequestBytes) {
    FakeCamera camera;
    // Sends one request to the fake camera so its bytes can be checked.
    ASSERT_TRUE(call(camera.device_url(), std::string(kOnvifDeviceNamespace),
                     "GetDeviceInformation", "<tds:GetDeviceInformation/>"));
    const auto request = camera.requests().at(0);
    // The envelope declares the soap, device, media and schema namespaces whatever the operation,
    // and wraps the given body unchanged.
    EXPECT_EQ(request.body,
              "<?xml version=\"1.0\" encoding=\"UTF-8\"?><s:Envelope "
              "xmlns:s=\"http://www.w3.org/2003/05/soap-envelope\" "
              "xmlns:tds=\"http://www.onvif.org/ver10/device/wsdl\" "
              "xmlns:trt=\"http://www.onvif.org/ver10/media/wsdl\" "
              "xmlns:tt=\"http://www.onvif.org/ver10/schema\"><s:Body><tds:GetDeviceInformation/>"
              "</s:Body></s:Envelope>");
    // Content-Type carries the action as namespace, "/", then the operation name.
    EXPECT_NE(request.head.find("\r\nContent-Type: application/soap+xml; charset=utf-8; "
                                "action=\"http://www.onvif.org/ver10/device/wsdl/"
                                "GetDeviceInformation\"\r\nContent-Length: "),
              std::string::npos);
    // No Authorization header, and no WS-Security element in the body.
    EXPECT_EQ(request.head.find("uthoriz"), std::string::npos);
    EXPECT_EQ(request.body.find("Security"), std::string::npos);
    // The profile token is escaped: & becomes &amp; while the apostrophe stays.
    EXPECT_EQ(onvif_stream_uri_body("a&b'"),
              "<trt:GetStreamUri><trt:StreamSetup><tt:Stream>RTP-Unicast</tt:Stream>"
              "<tt:Transport><tt:Protocol>RTSP</tt:Protocol></tt:Transport></trt:StreamSetup>"
              "<trt:ProfileToken>a&amp;b'</trt:ProfileToken></trt:GetStreamUri>");
}

TEST(OnvifSoap, AuthorisationFailures) {
    struct Case {
        int status;
        std::string body;
        std::optional<DeviceCallError> error;
    };
    // HTTP 401 maps to Fault{401, ""}, as does a 400 or 500 whose body names NotAuthorized, says
    // "not Authorized" or holds FailedAuthentication. Another fault subcode is Unreadable. A 200
    // returns the body unchanged even when it reads like a fault.
    const Case cases[] = {
        {401, "", device_call::Fault{401, ""}},
        {400, "<env:Subcode><env:Value>ter:NotAuthorized</env:Value></env:Subcode>",
         device_call::Fault{401, ""}},
        {500, "<env:Reason>Sender not Authorized</env:Reason>", device_call::Fault{401, ""}},
        {400, "<wsse:FailedAuthentication/>", device_call::Fault{401, ""}},
        {400, "<env:Subcode><env:Value>ter:InvalidArgVal</env:Value></env:Subcode>",
         device_call::Unreadable{}},
        {200, "<env:Fault>ter:NotAuthorized</env:Fault>", std::nullopt},
    };
    for (const Case& c : cases) {
        // A fresh camera per case keeps one case's failure setting from leaking into the next.
        FakeCamera camera;
        camera.change([&](CameraModel& m) {
            m.fail_status = c.status;
            m.fail_body = c.body;
        });
        const CallReply got = call(camera.device_url(), std::string(kOnvifDeviceNamespace),
                                   "GetCapabilities", "<x/>");
        if (c.error) {
            ASSERT_FALSE(got) << c.body;
            EXPECT_EQ(got.error(), *c.error) << c.body;
        } else {
            ASSERT_TRUE(got);
            EXPECT_EQ(*got, c.body);
        }
    }
}

TEST(OnvifMediaXaddr, SameHostAndPort) {
    const core::Url device = *core::parse_url("http://10.0.0.3/onvif/device_service");
    // The XAddr is trimmed, and an explicit port 80 matches the device's default port. Another
    // host, port or scheme, a relative path, an empty Media block, or an XAddr outside Media gives
    // nullopt.
    const std::pair<std::string, std::optional<std::string>> cases[] = {
        {"<tt:Media><tt:XAddr> http://10.0.0.3:80/onvif/media </tt:XAddr></tt:Media>",
         "http://10.0.0.3/onvif/media"},
        {"<tt:Media><tt:XAddr>http://10.0.0.4/onvif/media</tt:XAddr></tt:Media>", std::nullopt},
        {"<tt:Media><tt:XAddr>http://10.0.0.3:8080/m</tt:XAddr></tt:Media>", std::nullopt},
        {"<tt:Media><tt:XAddr>https://10.0.0.3/m</tt:XAddr></tt:Media>", std::nullopt},
        {"<tt:Media><tt:XAddr>/relative</tt:XAddr></tt:Media>", std::nullopt},
        {"<tt:Media></tt:Media>", std::nullopt},
        {"<tt:Device><tt:XAddr>http://10.0.0.3/d</tt:XAddr></tt:Device>", std::nullopt},
    };
    for (const auto& [reply, want] : cases) {
        const auto got = onvif_media_xaddr(reply, device);
        // Compares hrefs so the case table can hold plain strings.
        EXPECT_EQ(got ? std::optional(got->href()) : std::nullopt, want) << reply;
    }
}

TEST(OnvifSoap, CallsAgainstTheFakeCamera) {
    FakeCamera camera;
    const CallReply caps =
        call(camera.device_url(), std::string(kOnvifDeviceNamespace), "GetCapabilities",
             "<tds:GetCapabilities><tds:Category>Media</tds:Category>"
             "</tds:GetCapabilities>");
    ASSERT_TRUE(caps);
    // The fake's GetCapabilities reply points at its own media URL, which is accepted.
    const auto media = onvif_media_xaddr(*caps, *core::parse_url(camera.device_url()));
    ASSERT_TRUE(media);
    EXPECT_EQ(media->href(), camera.media_url());
    // Port 1 differs from the device's port, so the moved address is refused.
    camera.change([](CameraModel& m) { m.media_xaddr = "http://127.0.0.1:1/onvif/media"; });
    const CallReply moved = call(camera.device_url(), std::string(kOnvifDeviceNamespace),
                                 "GetCapabilities", "<tds:GetCapabilities></tds:GetCapabilities>");
    ASSERT_TRUE(moved);
    EXPECT_FALSE(onvif_media_xaddr(*moved, *core::parse_url(camera.device_url())));
}

}  // namespace

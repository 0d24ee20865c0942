/*
 * Tests for parse_upnp_description, run on a realistic device document, on each refusal with its
 * exact message, and on random fragments. They also cover the helpers that join a presentation URL
 * to the description's location and normalise element names. The nested helper probes the nesting
 * limit.
 */
#include "src/discovery/upnp_description.hpp"

#include <gtest/gtest.h>

#include <random>

namespace karvo {
namespace {

// Builds a valid UDN element followed by depth nested empty <e> elements. nested(16) is accepted
// and nested(17) is refused, which places the nesting limit between those two depths.
std::string nested(int depth) {
    std::string open, close;
    for (int i = 0; i < depth; ++i) {
        open += "<e>";
        close += "</e>";
    }
    return "<UDN>uuid:X</UDN>" + open + close;
}

TEST(ParseUpnpDescription, ReadsTheRootDeviceAndItsServices) {
    // The document checks several rules at once. Prefixed and capitalised names such as
    // s:FriendlyName still match, "uuid:uuid:X" yields the UDN X, and "&amp;lt;" decodes one level
    // to "&lt;". The numeric reference "&#38;" is kept as written. The embedded device supplies
    // the model number, which the root device lacks.
    const auto d = parse_upnp_description(R"(<?xml version="1.0"?>
<root xmlns="urn:schemas-upnp-org:device-1-0"><device>
  <deviceType>urn:schemas-upnp-org:device:MediaServer:1</deviceType>
  <s:FriendlyName>Living &amp;lt; Room</s:FriendlyName>
  <s:UDN>uuid:uuid:X</s:UDN>
  <manufacturer>Acme &#38; Co</manufacturer>
  <presentationURL>/index.html</presentationURL>
  <serviceList>
    <service><serviceType>urn:a</serviceType><controlURL>/c1</controlURL><controlURL>/c2</controlURL></service>
    <service><serviceId>only-id</serviceId></service>
    <service><serviceType>urn:b</serviceType><SCPDURL>/s</SCPDURL></service>
  </serviceList>
  <deviceList><device><friendlyName>Embedded</friendlyName><modelNumber>7</modelNumber></device></deviceList>
</device></root>)");
    // The error is streamed so that a failed parse shows its reason.
    ASSERT_TRUE(d) << d.error();
    EXPECT_EQ(d->udn, "X");
    EXPECT_EQ(d->friendly_name, "Living &lt; Room");
    EXPECT_EQ(d->manufacturer, "Acme &#38; Co");
    EXPECT_EQ(d->model_number, "7");
    EXPECT_EQ(d->presentation_url, "/index.html");
    // The service that has only a serviceId is left out, and a repeated controlURL keeps the later
    // "/c2".
    ASSERT_EQ(d->services.size(), 2u);
    EXPECT_EQ(d->services[0],
              (UpnpServiceEntry{"urn:a", std::nullopt, "/c2", std::nullopt, std::nullopt}));
    EXPECT_EQ(d->services[1].scpd_url, "/s");
}

TEST(ParseUpnpDescription, Refusals) {
    // A DOCTYPE and an entity declaration share one message, even when the declaration sits inside
    // a comment. The other cases are a tag that never closes, an end tag with nothing open, a UDN
    // that is empty after its prefix, and nesting of depth 17.
    const std::pair<std::string, std::string> cases[] = {
        {"<!DOCTYPE x><UDN>uuid:X</UDN>", "拒绝展开实体的设备描述"},
        {"<UDN>uuid:X</UDN><!-- <!entity y> -->", "拒绝展开实体的设备描述"},
        {"<UDN>uuid:X</UDN><a", "标签没有结束"},
        {"</a><UDN>uuid:X</UDN>", "标签嵌套不匹配"},
        {"<UDN>uuid:</UDN>", "设备描述没有 UDN"},
        {nested(17), "设备描述嵌套过深"},
    };
    for (const auto& [body, error] : cases) {
        const auto d = parse_upnp_description(body);
        ASSERT_FALSE(d) << body;
        EXPECT_EQ(d.error(), error) << body;
    }
    EXPECT_TRUE(parse_upnp_description(nested(16)));
    // A wrong end tag that closes an open element is tolerated, unlike the leading stray end tag
    // refused above.
    EXPECT_TRUE(parse_upnp_description("<a><UDN>uuid:X</UDN></b>"));
}

TEST(ResolvePresentationUrl, JoinsRelativeUrlsToTheOrigin) {
    const std::string location = "http://192.168.1.20:49152/rootDesc.xml";
    // A relative URL is joined to the scheme, host and port of the location, and the location's
    // own path is dropped. Surrounding spaces are trimmed, an absolute URL is returned unchanged,
    // and a "/" is inserted when the location has no path.
    EXPECT_EQ(resolve_presentation_url("/index.html", location),
              "http://192.168.1.20:49152/index.html");
    EXPECT_EQ(resolve_presentation_url(" web/ ", location), "http://192.168.1.20:49152/web/");
    EXPECT_EQ(resolve_presentation_url("https://x/", location), "https://x/");
    EXPECT_EQ(resolve_presentation_url("a", "http://h"), "http://h/a");
    // upnp_local_name trims spaces, drops the prefix and lower-cases the rest.
    EXPECT_EQ(upnp_local_name(" s:FriendlyName "), "friendlyname");
}

TEST(ParseUpnpDescription, SurvivesRandomInput) {
    // Seed 5 with up to 39 pieces per round. The pieces include a bare "<!", comments and an
    // invalid byte, so every refusal path gets traffic, and only the absence of a crash is
    // required.
    std::mt19937 random(5);
    const std::string pieces[] = {
        "<",          ">",     "/",    "<UDN>", "uuid:", "</UDN>",        "<service>",
        "</service>", "&amp;", "<!--", "-->",   "<?x?>", "<serviceType>", "t",
        " ",          "\xff",  "<!"};
    for (int round = 0; round < 20000; ++round) {
        std::string body;
        const int n = static_cast<int>(random() % 40);
        for (int i = 0; i < n; ++i) body += pieces[random() % std::size(pieces)];
        (void)parse_upnp_description(body);
    }
}

}  // namespace
}  // namespace karvo

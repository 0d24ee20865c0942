/*
 * Checks how derive_facts turns a payload of discovery attributes into CapabilityFact lists, each
 * carrying a natural key, a display name, a kind and endpoints. The attributes include DNS-SD
 * records, addresses, UPnP devices and services, WS-Discovery probes, manual entries and
 * extensions. The small builders fill the attribute structs so that each case states only the
 * fields it tests. The kind of a DNS-SD type comes from the service catalog, which is global
 * state; the fixture resets it around each test so an installed catalog cannot affect later tests.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/facts/derive_facts.hpp"
#include "core/policy/service_catalog.hpp"
#include "fact_test_support.hpp"

using namespace karvo::core;
using namespace karvo::core::testing;

namespace {

using Payload = std::vector<Attribute>;
using K = CapabilityKind;
using L = EndpointLocator;
using S = AddressScope;
constexpr auto kNoPort = std::optional<std::uint16_t>{};
constexpr auto kNoPath = std::optional<std::string>{};

// Takes port before path but passes them to EndpointFact as path then port. Callers write host,
// port and path in URL order while the struct keeps its own field order.
EndpointFact ep(std::string scheme, std::string type, std::string host,
                std::optional<std::uint16_t> port, std::optional<std::string> path, L locator,
                S scope) {
    return EndpointFact{
        std::move(scheme), std::move(type), std::move(host), std::move(path), port, locator, scope};
}

// Every device built here has the fixed udn uuid:1; only the device type and the presentation URL
// vary.
attr::UpnpDevice device(std::optional<std::string> type, std::optional<std::string> url) {
    attr::UpnpDevice d;
    d.udn = "uuid:1";
    d.device_type = std::move(type);
    d.presentation_url = std::move(url);
    return d;
}

attr::UpnpService upnp_service(std::string type, std::optional<std::string> id = std::nullopt) {
    attr::UpnpService s;
    s.service_type = std::move(type);
    s.service_id = std::move(id);
    return s;
}

// Builds a manual entry for host with a UUID-shaped default pin and "http" in the fourth field;
// every other field is empty or absent. ManualEntries passes "not-a-pin" to show that such an
// entry is dropped.
attr::Entry entry(std::string host, std::string pin = "6F9619FF-8B86-D011-B42D-00C04FC964FF") {
    return attr::Entry{std::move(pin), "", "", "http", std::move(host), std::nullopt, std::nullopt};
}

attr::WsDiscovery wsd(std::vector<std::string> types, std::vector<std::string> scopes) {
    attr::WsDiscovery w;
    w.types = std::move(types);
    w.scopes = std::move(scopes);
    return w;
}

// WS-Discovery type strings. The tests append fragments such as #PrintDeviceType to the print
// type.
const std::string kPrintType = "http://schemas.microsoft.com/windows/2006/08/wdp/print";
const std::string kCameraType = "http://www.onvif.org/ver10/network/wsdl#NetworkVideoTransmitter";

// Reduces capabilities to their natural keys, in order, so a test can check which facts exist
// without spelling out every field.
std::vector<std::string> natural_keys(const std::vector<CapabilityFact>& caps) {
    std::vector<std::string> keys;
    for (const auto& c : caps) keys.push_back(c.natural_key);
    return keys;
}

}  // namespace

class CapabilityFacts : public ::testing::Test {
  protected:
    // The service catalog is global. Resetting it before and after each test keeps one test's
    // install_service_catalog call from reaching later tests.
    void SetUp() override { reset_service_catalog_for_tests(); }
    void TearDown() override { reset_service_catalog_for_tests(); }
};

TEST_F(CapabilityFacts, DnsSdServiceGetsOneEndpointPerAddress) {
    const Payload payload = {address("192.168.1.20"),
                             dnssd("NAS", "_http._tcp", "nas.local.", 5000),
                             address("fe80::1", S::LinkLocal), address("192.168.1.20", S::Vpn)};
    const auto f = derive_facts(payload);
    ASSERT_EQ(f.capabilities.size(), 1u);
    EXPECT_EQ(
        f.capabilities[0],
        (CapabilityFact{"dnssd:_http._tcp:nas",
                        "NAS",
                        {ep("http", "_http._tcp", "nas.local", 5000, kNoPath, L::Hostname, S::Lan),
                         ep("http", "_http._tcp", "192.168.1.20", 5000, kNoPath, L::Ip, S::Lan),
                         ep("http", "_http._tcp", "fe80::1", 5000, kNoPath, L::Ip, S::LinkLocal)},
                        K::Application}));
}

TEST_F(CapabilityFacts, DnsSdWithoutKindGivesNoCapability) {
    // _device-info._tcp classifies to no kind, so the record gives neither a capability nor a name
    // hint. Its host still yields the hostname key nas.
    const auto f = derive_facts(Payload{
        dnssd("Info", "_device-info._tcp", "nas.local", 0, {{"adminurl", "http://nas.local/"}})});
    EXPECT_TRUE(f.capabilities.empty());
    EXPECT_EQ(f.service_name_hint, std::nullopt);
    EXPECT_EQ(f.keys, (std::vector<IdentityKey>{{KeyClass::Hostname, "nas"}}));
}

TEST_F(CapabilityFacts, DnsSdNameKeyAndScheme) {
    struct Case {
        attr::DnsSd attribute;
        std::string key, name, scheme;
        K kind;
    };
    // A key is dnssd:, then the type lowercased without .local., a colon, and the instance trimmed
    // and lowercased; the name keeps the instance untrimmed. With an empty instance, a printer
    // takes a non-blank trimmed ty, else product stripped of spaces and wrapping parentheses, else
    // its kind's default name, so (()) gives Printer. A web service ignores ty. The scheme drops
    // leading underscores and the last protocol label: __x._tcp._tcp._udp gives x._tcp._tcp, ._tcp
    // gives tcp, and _googlecast._tcp maps to cast.
    const std::vector<Case> cases = {
        {dnssd("", "_ipp._tcp", "p", 631, {{"ty", "  "}, {"product", " ((HP LaserJet 400)) "}}),
         "dnssd:_ipp._tcp:", "HP LaserJet 400", "ipp", K::Printing},
        {dnssd("", "_ipps._tcp", "p", 631, {{"ty", " Brother HL "}, {"product", "(X)"}}),
         "dnssd:_ipps._tcp:", "Brother HL", "ipps", K::Printing},
        {dnssd("", "_printer._tcp", "p", 515, {{"product", "(())"}}),
         "dnssd:_printer._tcp:", "Printer", "printer", K::Printing},
        {dnssd("", "_http._tcp", "p", 80, {{"ty", "X"}}), "dnssd:_http._tcp:", "Application",
         "http", K::Application},
        {dnssd("  Ünïcode Box ", "_SSH._TCP.local.", "p", 22), "dnssd:_ssh._tcp:ünïcode box",
         "  Ünïcode Box ", "ssh", K::RemoteShell},
        {dnssd("a", "_googlecast._tcp", "p", 8009), "dnssd:_googlecast._tcp:a", "a", "cast",
         K::MediaAccess},
        {dnssd("a", "_hap._udp", "p", 1), "dnssd:_hap._udp:a", "a", "hap", K::Unknown},
        {dnssd("a", "._tcp", "p", 1), "dnssd:._tcp:a", "a", "tcp", K::Unknown},
        {dnssd("a", "__x._tcp._tcp._udp", "p", 1), "dnssd:__x._tcp._tcp._udp:a", "a", "x._tcp._tcp",
         K::Unknown},
    };
    for (const auto& c : cases) {
        const auto f = derive_facts(Payload{c.attribute});
        ASSERT_EQ(f.capabilities.size(), 1u) << c.key;
        EXPECT_EQ(f.capabilities[0].natural_key, c.key);
        EXPECT_EQ(f.capabilities[0].name, c.name) << c.key;
        EXPECT_EQ(f.capabilities[0].kind, c.kind) << c.key;
        EXPECT_EQ(f.capabilities[0].endpoints.at(0).scheme, c.scheme) << c.key;
    }
}

TEST_F(CapabilityFacts, CatalogLaunchSchemeComesFirst) {
    // Each row gives a type, a launch scheme and a kind. An empty scheme falls back to the one
    // derived from the type, as ssh and custom show.
    install_service_catalog({{"_ipp._tcp", "ipps", K::Printing},
                             {"_ssh._tcp", "", K::RemoteShell},
                             {"_custom._tcp", "", K::Application}});
    const auto f = derive_facts(
        Payload{dnssd("a", "_ipp._tcp", "p", 631), dnssd("b", "_ssh._tcp", "p", 22),
                dnssd("c", "_custom._tcp", "p", 1), dnssd("d", "_http._tcp", "p", 80)});
    ASSERT_EQ(f.capabilities.size(), 4u);
    // The ipps row replaces the ipp scheme that the type alone would give.
    EXPECT_EQ(f.capabilities[0].endpoints[0].scheme, "ipps");
    EXPECT_EQ(f.capabilities[1].endpoints[0].scheme, "ssh");
    EXPECT_EQ(f.capabilities[2].endpoints[0].scheme, "custom");
    // _http._tcp still becomes a capability with its derived scheme, even though only its kind
    // changes to Unknown instead of the built-in Application.
    EXPECT_EQ(f.capabilities[3].endpoints[0].scheme, "http");
    EXPECT_EQ(f.capabilities[3].kind, K::Unknown);  // the catalog lacks it
}

TEST_F(CapabilityFacts, PrinterQueuePath) {
    // Queue paths come from the rp TXT value, trimmed, with leading slashes collapsed to one.
    // Values containing .., spaces or non-ASCII bytes give no path, and so does a value with
    // nothing after the slash. 128 letters are accepted as a 129-character path, while 129 letters
    // are refused.
    const std::vector<std::pair<std::string, std::optional<std::string>>> cases = {
        {"ipp/print", "/ipp/print"},
        {" //queue/a-b_c.d~e ", "/queue/a-b_c.d~e"},
        {"../x", std::nullopt},
        {"a..b", std::nullopt},
        {"a b", std::nullopt},
        {"/", std::nullopt},
        {"ü", std::nullopt},
        {std::string(128, 'a'), "/" + std::string(128, 'a')},
        {std::string(129, 'a'), std::nullopt},
    };
    for (const auto& [rp, path] : cases) {
        const auto f = derive_facts(Payload{dnssd("P", "_ipp._tcp", "p", 631, {{"rp", rp}})});
        EXPECT_EQ(f.capabilities.at(0).endpoints.at(0).path, path) << rp;
    }
    // Only printers announce queues.
    const auto web = derive_facts(Payload{dnssd("W", "_http._tcp", "w", 80, {{"rp", "x"}})});
    EXPECT_EQ(web.capabilities.at(0).endpoints.at(0).path, std::nullopt);
}

TEST_F(CapabilityFacts, EndpointScopeFromAddressesSeenBefore) {
    const auto f = derive_facts(Payload{dnssd("A", "_ssh._tcp", "192.168.1.9", 22),
                                        address("10.0.0.5", S::Vpn),
                                        dnssd("B", "_ssh._tcp", "192.168.1.8", 22)});
    ASSERT_EQ(f.capabilities.size(), 2u);
    EXPECT_EQ(f.capabilities[0].endpoints[0].scope, S::Lan);
    EXPECT_EQ(f.capabilities[1].endpoints[0].scope, S::Vpn);
    EXPECT_EQ(f.capabilities[1].endpoints[1],
              ep("ssh", "_ssh._tcp", "10.0.0.5", 22, kNoPath, L::Ip, S::Vpn));
}

TEST_F(CapabilityFacts, PrinterAdministrationPage) {
    const auto printer = [](std::string url) {
        return dnssd("Office", "_ipp._tcp", "printer.local", 631, {{"adminurl", std::move(url)}});
    };
    // adminurl on a printer adds a second capability, printer-admin: plus the lowercased instance,
    // with an empty type and kind Administration. Here the URL's host matches the address
    // attribute 192.168.1.9. The URL has no port, so none is set, and its path / is kept despite
    // the path extension.
    const auto by_ip = derive_facts(
        Payload{address("192.168.1.9"), printer("http://192.168.1.9/"), extension("path", "/p")});
    ASSERT_EQ(natural_keys(by_ip.capabilities),
              (std::vector<std::string>{"dnssd:_ipp._tcp:office", "printer-admin:office"}));
    EXPECT_EQ(by_ip.capabilities[1],
              (CapabilityFact{"printer-admin:office",
                              "Office",
                              {ep("http", "", "192.168.1.9", kNoPort, "/", L::Ip, S::Lan)},
                              K::Administration}));

    // In these three cases the URL matches nothing or is refused: without the address attribute,
    // with another host, or with an ftp scheme. Each leaves only the printer capability.
    EXPECT_EQ(derive_facts(Payload{printer("http://192.168.1.9/")}).capabilities.size(), 1u);
    EXPECT_EQ(derive_facts(Payload{printer("http://other.local/")}).capabilities.size(), 1u);
    EXPECT_EQ(derive_facts(Payload{printer("ftp://printer.local/")}).capabilities.size(), 1u);

    // PRINTER.local. matches the record's host printer.local despite case and trailing dot. The
    // endpoint keeps the host as written. The address attribute, listed after the record, then
    // adds an IP endpoint with the URL's port and path.
    const auto by_name =
        derive_facts(Payload{printer("https://PRINTER.local.:8443/admin"), address("10.0.0.3")});
    ASSERT_EQ(by_name.capabilities.size(), 2u);
    EXPECT_EQ(by_name.capabilities[1].endpoints,
              (std::vector<EndpointFact>{
                  ep("https", "", "PRINTER.local.", 8443, "/admin", L::Hostname, S::Lan),
                  ep("https", "", "10.0.0.3", 8443, "/admin", L::Ip, S::Lan)}));
}

TEST_F(CapabilityFacts, PathExtensionFillsMissingPaths) {
    // The printer's own /q path carries over to its IP endpoint. The web service has no path of
    // its own, so it takes the last path extension. That value is the empty string, which counts
    // as a present path, not an absent one.
    const auto f = derive_facts(Payload{dnssd("P", "_ipp._tcp", "p", 631, {{"rp", "q"}}),
                                        dnssd("W", "_http._tcp", "w", 80), extension("path", "/a"),
                                        extension("path", ""), address("10.0.0.1")});
    ASSERT_EQ(f.capabilities.size(), 2u);
    EXPECT_EQ(f.capabilities[0].endpoints[1].path, "/q");
    EXPECT_EQ(f.capabilities[1].endpoints[0].path, "");
    EXPECT_EQ(f.capabilities[1].endpoints[1].path, "");
}

TEST_F(CapabilityFacts, UpnpDevice) {
    struct Case {
        attr::UpnpDevice attribute;
        std::vector<CapabilityFact> expected;
    };
    auto named = device("urn:schemas-upnp-org:device:MediaServer:1", std::nullopt);
    named.friendly_name = "Shelf";
    const EndpointFact ui = ep("http", "", "10.0.0.2", 8080, "/ui", L::Ip, S::Unknown);
    // Basic:1 yields nothing until it carries a parseable presentation URL. It then becomes an
    // Administration capability whose only endpoint has scope Unknown, since no address is given.
    // The key is upnp-device: plus the lowercased type, or upnp-device:presentation when the type
    // is absent or blank. A friendly name replaces the default name.
    const std::vector<Case> cases = {
        {device("urn:schemas-upnp-org:device:Basic:1", std::nullopt), {}},
        {device("urn:schemas-upnp-org:device:Basic:1", "http://10.0.0.2:8080/ui"),
         {{"upnp-device:urn:schemas-upnp-org:device:basic:1",
           "Administration",
           {ui},
           K::Administration}}},
        {device(std::nullopt, "http://10.0.0.2:8080/ui"),
         {{"upnp-device:presentation", "Administration", {ui}, K::Administration}}},
        {device(std::nullopt, "not a url"), {}},
        {device(" ", "http://10.0.0.2:8080/ui"),
         {{"upnp-device:presentation", "Administration", {ui}, K::Administration}}},
        {device("urn:x:device:MediaRenderer:1", std::nullopt),
         {{"upnp-device:urn:x:device:mediarenderer:1", "Playback", {}, K::MediaPlayback}}},
        {device("urn:x:device:InternetGatewayDevice:1", std::nullopt),
         {{"upnp-device:urn:x:device:internetgatewaydevice:1",
           "Administration",
           {},
           K::Administration}}},
        {named,
         {{"upnp-device:urn:schemas-upnp-org:device:mediaserver:1", "Shelf", {}, K::MediaAccess}}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(derive_facts(Payload{c.attribute}).capabilities, c.expected)
            << c.attribute.device_type.value_or("(none)");
    }
}

TEST_F(CapabilityFacts, UpnpServicesAndPruning) {
    const std::string cd = "urn:schemas-upnp-org:service:ContentDirectory:1";
    struct Case {
        Payload payload;
        std::vector<std::string> keys;
    };
    // Service keys are upnp:, then the trimmed lowercased type, a colon, and the trimmed
    // lowercased service id, which is empty when absent. ContentDirectory is dropped next to a
    // MediaServer device but kept next to a gateway device. WANIPConnection and Other produce
    // nothing in these cases.
    const std::vector<Case> cases = {
        {{upnp_service(cd)}, {"upnp:urn:schemas-upnp-org:service:contentdirectory:1:"}},
        {{device("urn:schemas-upnp-org:device:MediaServer:1", std::nullopt), upnp_service(cd)},
         {"upnp-device:urn:schemas-upnp-org:device:mediaserver:1"}},
        {{upnp_service(" urn:x:service:AVTransport:1 ", " urn:upnp-org:serviceId:AVT ")},
         {"upnp:urn:x:service:avtransport:1:urn:upnp-org:serviceid:avt"}},
        {{upnp_service("urn:x:service:Other:1")}, {}},
        {{device("urn:x:device:InternetGatewayDevice:1", std::nullopt),
          upnp_service("urn:x:service:WANIPConnection:1"), upnp_service(cd)},
         {"upnp-device:urn:x:device:internetgatewaydevice:1",
          "upnp:urn:schemas-upnp-org:service:contentdirectory:1:"}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(natural_keys(derive_facts(c.payload).capabilities), c.keys);
    }
    const auto alone = derive_facts(Payload{upnp_service(cd)});
    EXPECT_EQ(alone.capabilities.at(0).name, "Media");
    EXPECT_EQ(alone.capabilities.at(0).kind, K::MediaAccess);
}

TEST_F(CapabilityFacts, WsDiscovery) {
    // Camera facts come from the ONVIF camera type or a video_encoder type scope. The name is the
    // last segment of a hardware or name scope, otherwise Camera. All three camera facts share the
    // key onvif:device and are not merged, while the two print-related attributes give a single
    // wsd:printer fact.
    const auto cam = derive_facts(Payload{
        wsd({kCameraType}, {"onvif://www.onvif.org/hardware/IPC-1"}),
        wsd({}, {"onvif://www.onvif.org/type/video_encoder", "onvif://www.onvif.org/name/Door"}),
        wsd({kCameraType}, {}),
        wsd({kPrintType + "#PrintDeviceType", kPrintType + "/x#PrintDeviceType"}, {}),
        wsd({kPrintType + "#ScanDeviceType", "wprt:PrintDeviceType"}, {})});
    EXPECT_EQ(cam.capabilities,
              (std::vector<CapabilityFact>{{"onvif:device", "IPC-1", {}, K::Camera},
                                           {"onvif:device", "Door", {}, K::Camera},
                                           {"onvif:device", "Camera", {}, K::Camera},
                                           {"wsd:printer", "Printer", {}, K::Printing}}));
}

TEST_F(CapabilityFacts, ManualEntries) {
    const std::vector<std::pair<std::string, S>> scopes = {
        {"172.31.0.5", S::Lan},      {"172.32.0.5", S::Unknown}, {"172.15.0.5", S::Unknown},
        {"10.1.2.3", S::Lan},        {"192.168.0.1", S::Lan},    {"169.254.3.4", S::LinkLocal},
        {"8.8.8.8", S::Unknown},     {"fd00::1", S::Lan},        {"fc00::1", S::Lan},
        {"fe80::1", S::LinkLocal},   {"febf::1", S::LinkLocal},  {"fec0::1", S::Unknown},
        {"2001:db8::1", S::Unknown}, {"nas.lan", S::Lan},        {"192.168.001.1", S::Lan},
    };
    for (const auto& [host, scope] : scopes) {
        const auto f = derive_facts(Payload{entry(host)});
        ASSERT_EQ(f.manual_capabilities.size(), 1u) << host;
        EXPECT_EQ(f.manual_capabilities[0].endpoints.at(0).scope, scope) << host;
        EXPECT_TRUE(f.capabilities.empty());
    }

    attr::Entry full{"6F9619FF-8B86-D011-B42D-00C04FC964FF.local.",
                     "  ",
                     "file-access",
                     " SMB ",
                     " nas.lan. ",
                     445,
                     ""};
    const auto f = derive_facts(Payload{address("10.0.0.9"), full, extension("site", "x.example"),
                                        entry("10.0.0.9"), entry("h", "not-a-pin")});
    EXPECT_EQ(f.manual_capabilities,
              (std::vector<CapabilityFact>{
                  {"manual:6f9619ff-8b86-d011-b42d-00c04fc964ff.local.",
                   "Files",
                   {ep("smb", "_smb._tcp", "nas.lan", 445, kNoPath, L::Hostname, S::Unknown)},
                   K::FileAccess},
                  {"manual:6f9619ff-8b86-d011-b42d-00c04fc964ff",
                   "Application",
                   {ep("http", "_http._tcp", "10.0.0.9", kNoPort, kNoPath, L::Ip, S::Lan)},
                   K::Application}}));
}

/*
 * Tests how derive_facts fills one ObservedFacts from a payload. Each attribute may add derived
 * keys, asserted keys, name hints, aliases or a site host. In these cases, derived keys come
 * ordered by class (MAC, then UDN, then hostname) and by value within a class. Asserted keys from
 * extensions keep payload order, and duplicates collapse in both lists. The helpers build UPnP
 * devices, SSDP notices and vendor devices whose UDN can carry a MAC, and the fixture resets the
 * global catalog so built-in kinds apply.
 */
#include "core/facts/derive_facts.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/policy/service_catalog.hpp"
#include "fact_test_support.hpp"

using namespace karvo::core;
using namespace karvo::core::testing;

namespace {

using Keys = std::vector<IdentityKey>;
using Payload = std::vector<Attribute>;

struct KeyCase {
    std::string what;
    Payload payload;
    Keys keys;
    // Expected asserted_keys; left empty by cases that assert nothing.
    Keys asserted = {};
};

attr::UpnpDevice upnp_device(std::string udn) {
    attr::UpnpDevice d;
    d.udn = std::move(udn);
    return d;
}

attr::Ssdp ssdp(std::string usn, std::optional<std::string> udn = std::nullopt) {
    // Only usn and udn vary; the notification type and location are fixed.
    return attr::Ssdp{std::move(usn), std::move(udn), "upnp:rootdevice", "http://x/"};
}

// The UDN's last twelve hex digits equal mac_key's MAC; with this manufacturer, the device yields
// that MAC key as well as its UDN key.
attr::UpnpDevice qnap() {
    auto d = upnp_device("uuid:4d696e69-444c-164e-9d41-0011329aabbc");
    d.manufacturer = "QNAP Systems, Inc.";
    return d;
}

// The cases show the MAC key appears only when the serial, trimmed and case-folded, equals the
// UDN's last twelve hex digits.
attr::UpnpDevice synology(std::string udn, std::string serial) {
    auto d = upnp_device(std::move(udn));
    d.model_name = "DS220+";
    d.manufacturer_url = "http://www.Synology.com";
    d.serial_number = std::move(serial);
    return d;
}

const IdentityKey mac_key{KeyClass::Mac, "00:11:32:9a:ab:bc"};

}  // namespace

class DeriveFacts : public ::testing::Test {
  protected:
    void SetUp() override { reset_service_catalog_for_tests(); }
    void TearDown() override { reset_service_catalog_for_tests(); }
};

TEST_F(DeriveFacts, EmptyPayloadGivesNothing) {
    EXPECT_EQ(derive_facts({}), ObservedFacts{});
}

TEST_F(DeriveFacts, IdentityKeys) {
    // AA-BB-CC-DD-EE-FF and aa:bb:cc:dd:ee:ff collapse to one colon form, and nope is dropped. A
    // workstation MAC must be the final bracket, and 01:00:5e:00:00:01 is refused. Only the
    // AirPlay deviceid gives a key. SSDP udn beats usn; usn is trimmed, case-folded and cut at ::,
    // so uuid:::x gives nothing. Host-key values split at the first colon, so pin:a:b gives a:b.
    // Unknown classes, bad values and the Host-key spelling are ignored.
    const std::vector<KeyCase> cases = {
        {"macs in two notations",
         {attr::Mac{"AA-BB-CC-DD-EE-FF"}, attr::Mac{"aa:bb:cc:dd:ee:ff"}, attr::Mac{"nope"}},
         {{KeyClass::Mac, "aa:bb:cc:dd:ee:ff"}}},
        {"class order whatever the attribute order",
         {attr::Hostname{"nas"}, upnp_device("uuid:ABC"), attr::Mac{"001132aabbcc"}},
         {{KeyClass::Mac, "00:11:32:aa:bb:cc"},
          {KeyClass::Udn, "abc"},
          {KeyClass::Hostname, "nas"}}},
        {"uuid-shaped host names",
         {attr::Hostname{"6F9619FF-8B86-D011-B42D-00C04FC964FF.local"},
          dnssd("", "_device-info._tcp", "6f9619ff-8b86-d011-b42d-00c04fc964ff", 0)},
         {}},
        {"two host names",
         {attr::Hostname{"b.local"}, attr::Hostname{"A"}},
         {{KeyClass::Hostname, "a"}, {KeyClass::Hostname, "b"}}},
        {"empty normalised values make no key",
         {attr::Hostname{"."}, attr::Hostname{".local"}, upnp_device("uuid:"), ssdp("", "UUID:")},
         {}},
        {"workstation MAC",
         {dnssd("nas [00:11:32:AA:BB:CC]", "_Workstation._TCP", "nas.local.", 9)},
         {{KeyClass::Mac, "00:11:32:aa:bb:cc"}, {KeyClass::Hostname, "nas"}}},
        {"workstation type must be exactly 17 bytes",
         {dnssd("nas [00:11:32:aa:bb:cc]", "_workstation._tcp.local.", "nas", 9)},
         {{KeyClass::Hostname, "nas"}}},
        {"workstation MAC in the last bracket, at the end only",
         {dnssd("a [00:11:32:aa:bb:cc] [00:11:32:aa:bb:cd]", "_workstation._tcp", "", 9),
          dnssd("b [00:11:32:aa:bb:ce] x", "_workstation._tcp", "", 9),
          dnssd("c [01:00:5e:00:00:01]", "_workstation._tcp", "", 9)},
         {{KeyClass::Mac, "00:11:32:aa:bb:cd"}}},
        {"device id of AirPlay and RAOP",
         {dnssd("tv", "_airplay._tcp.local.", "", 7000, {{"deviceid", "58:55:CA:12:34:56"}}),
          dnssd("tv", "_raop._tcp", "", 7000, {{"deviceId", "58:55:ca:12:34:57"}}),
          dnssd("tv", "_http._tcp", "", 80, {{"deviceid", "58:55:ca:12:34:58"}})},
         {{KeyClass::Mac, "58:55:ca:12:34:56"}}},
        {"ssdp udn wins over usn", {ssdp("uuid:other::x", " uuid:ABC ")}, {{KeyClass::Udn, "abc"}}},
        {"ssdp usn cut at ::",
         {ssdp("uuid:ABC::urn:schemas-upnp-org:device:MediaServer:1"), ssdp(" UUID: D ::y"),
          ssdp("urn:x"), ssdp("uuid:::x"), ssdp("  ")},
         {{KeyClass::Udn, "abc"}, {KeyClass::Udn, "d"}}},
        {"qnap UDN carries the MAC",
         {qnap()},
         {mac_key, {KeyClass::Udn, "4d696e69-444c-164e-9d41-0011329aabbc"}}},
        {"synology serial matches the UDN",
         {synology("uuid:73796e6f-6473-6d00-0000-0011329aabbc", " 0011329AABBC ")},
         {mac_key, {KeyClass::Udn, "73796e6f-6473-6d00-0000-0011329aabbc"}}},
        {"synology serial that does not match",
         {synology("uuid:73796e6f-6473-6d00-0000-0011329aabbd", "0011329aabbc")},
         {{KeyClass::Udn, "73796e6f-6473-6d00-0000-0011329aabbd"}}},
        {"host-key extensions",
         {extension("host-key", "mac:AA-BB-CC-DD-EE-FF"), extension("host-key", "agent:x"),
          extension("host-key", "nocolon"), extension("host-key", "hostname:NAS.local."),
          extension("host-key", "udn:uuid:X"), extension("host-key", "pin:a:b"),
          extension("host-key", "hostname:"), extension("host-key", "mac:12"),
          extension("host-key", "pin:a:b"), extension("Host-key", "pin:c")},
         {},
         {{KeyClass::Mac, "aa:bb:cc:dd:ee:ff"},
          {KeyClass::Hostname, "nas"},
          {KeyClass::Udn, "x"},
          {KeyClass::Pin, "a:b"}}},
        {"host-pin and site extensions",
         {extension("host-pin", "not a uuid"),
          extension("host-pin", " 6F9619FF-8B86-D011-B42D-00C04FC964FF "),
          extension("site", "Example.COM"), extension("site", "nope"),
          extension("site", "192.168.1.1")},
         {},
         {{KeyClass::Pin, "6f9619ff-8b86-d011-b42d-00c04fc964ff"},
          {KeyClass::Site, "example.com"},
          {KeyClass::Site, "192.168.1.1"}}},
    };
    // Both lists are compared whole, so any extra or misordered key fails the case.
    for (const auto& c : cases) {
        const ObservedFacts f = derive_facts(c.payload);
        EXPECT_EQ(f.keys, c.keys) << c.what;
        EXPECT_EQ(f.asserted_keys, c.asserted) << c.what;
    }
}

TEST_F(DeriveFacts, SiteHostAndPathExtension) {
    const Payload payload = {extension("site", "a.example"), extension("site", "B.example"),
                             extension("path", "/x"), extension("unknown", "v")};
    const ObservedFacts f = derive_facts(payload);
    // The last site extension wins, lowercased. Site, path and unknown extensions add no derived
    // keys and no capabilities.
    EXPECT_EQ(f.site_host, "b.example");
    EXPECT_TRUE(f.keys.empty());
    EXPECT_TRUE(f.capabilities.empty());
}

TEST_F(DeriveFacts, NameHintsAliasesAndPin) {
    attr::UpnpDevice first = upnp_device("uuid:1");
    first.friendly_name = "Old";
    attr::UpnpDevice second = upnp_device("uuid:2");
    second.friendly_name = "New";
    attr::WsDiscovery cam;
    cam.scopes = {"onvif://www.onvif.org/name/Front_Door"};

    const Payload payload = {
        cam,
        attr::UserLabel{"one"},
        attr::UserLabel{"two"},
        attr::UserAlias{"x"},
        attr::UserAlias{"x"},
        first,
        second,
        attr::Hostname{"Nas.local."},
        dnssd("Web", "_http._tcp", "other.local", 80),
        attr::UserPin{},
    };
    const ObservedFacts f = derive_facts(payload);
    // Later user labels and friendly names replace earlier ones. The ONVIF name scope supplies the
    // service name hint, with its underscore turned into a space.
    EXPECT_EQ(f.label_hint, "two");
    EXPECT_EQ(f.friendly_name_hint, "New");
    EXPECT_EQ(f.service_name_hint, "Front Door");  // first wins
    // Only the trailing dot is dropped; case and .local stay. The hint comes from the Hostname
    // attribute, which here precedes the DNS-SD host.
    EXPECT_EQ(f.hostname_hint, "Nas.local");
    // Aliases keep duplicates and payload order.
    EXPECT_EQ(f.aliases, (std::vector<std::string>{"x", "x"}));
    EXPECT_TRUE(f.user_pin);
}

TEST_F(DeriveFacts, ServiceNameHintSources) {
    attr::UpnpDevice named = upnp_device("uuid:1");
    named.friendly_name = "TV";
    attr::WsDiscovery cam;
    cam.scopes = {"onvif://www.onvif.org/name/Cam"};

    struct Case {
        std::string what;
        Payload payload;
        std::optional<std::string> hint;
    };
    // A friendly name listed before the ONVIF scope suppresses that scope's hint. A MAC@ prefix is
    // stripped from the instance. Instances that are a UUID or empty are skipped in favour of the
    // next record. A type with no kind gives no hint.
    const std::vector<Case> cases = {
        {"ws-discovery name only before a friendly name", {named, cam}, std::nullopt},
        {"instance without its MAC prefix",
         {dnssd("A4D1D2C3B4A5@Living Room", "_raop._tcp", "", 7000)},
         "Living Room"},
        {"instances holding a UUID are skipped",
         {dnssd("6f9619ff-8b86-d011-b42d-00c04fc964ff", "_http._tcp", "", 80),
          dnssd("", "_http._tcp", "", 80), dnssd("Second", "_ssh._tcp", "", 22)},
         "Second"},
        {"types without a kind give no hint",
         {dnssd("Info", "_device-info._tcp", "h", 0)},
         std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(derive_facts(c.payload).service_name_hint, c.hint) << c.what;
}

TEST_F(DeriveFacts, InvalidUtf8IsReplaced) {
    // Each invalid byte, including a lone lead byte at the end, becomes U+FFFD before lowercasing,
    // key building and hints. Here the hostname hint comes from the DNS-SD host, which precedes
    // the Hostname attribute. The hostname keys sort h before n.
    const Payload payload = {dnssd("Bad\xff", "_http._tcp", "h\xc3", 80), attr::Hostname{"n\xfe"},
                             attr::UserAlias{"a\x80"}};
    const ObservedFacts f = derive_facts(payload);
    ASSERT_EQ(f.capabilities.size(), 1u);
    EXPECT_EQ(f.capabilities[0].name, "Bad\uFFFD");
    EXPECT_EQ(f.capabilities[0].natural_key, "dnssd:_http._tcp:bad\uFFFD");
    EXPECT_EQ(f.capabilities[0].endpoints[0].host, "h\uFFFD");
    EXPECT_EQ(f.hostname_hint, "h\uFFFD");
    EXPECT_EQ(f.aliases, (std::vector<std::string>{"a\uFFFD"}));
    EXPECT_EQ(f.keys, (Keys{{KeyClass::Hostname, "h\uFFFD"}, {KeyClass::Hostname, "n\uFFFD"}}));
}

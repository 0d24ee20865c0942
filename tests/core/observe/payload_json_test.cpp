/*
 * Checks the payload JSON codec and Observation's liveness rules. write_payload_json emits one
 * canonical text per payload. read_payload_json accepts that text plus several looser forms, and
 * reports failures as messages with a line and column. Round trips are checked both ways: value
 * equality after reading, and byte equality after writing again.
 */
#include "core/observe/payload_json.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/observe/observation.hpp"
#include "tests/core/world/world_builders.hpp"

using namespace karvo::core;

namespace {

using karvo::core::test::ip;

// One attribute of every variant, with every optional both filled and empty somewhere.
std::vector<Attribute> every_variant() {
    // The last WsDiscovery holds the largest u64 as app_instance, and the strings include a
    // control byte, quotes and non-ASCII text, so escaping is exercised on the way through.
    return {
        attr::Mac{"AA-BB-CC-DD-EE-FF"},
        attr::Hostname{"NAS.local.", HostnameSource::Mdns},
        attr::Hostname{"router", HostnameSource::Reported},
        attr::Address{ip("192.168.1.20"), AddressScope::Lan},
        attr::Address{ip("fe80::1"), AddressScope::LinkLocal},
        attr::DnsSd{"My NAS", "_http._tcp", "nas.local", 5000, {{"path", "/"}, {"a", "\x01"}}},
        attr::DnsSd{"x", "_ssh._tcp", "h", 22, {}},
        attr::WsDiscovery{
            "urn:uuid:1", {"b", "a"}, {}, {"http://x/"}, 7, std::nullopt, ip("::ffff:10.0.0.1")},
        attr::WsDiscovery{"e", {}, {}, {}, std::nullopt, 18446744073709551615ull, std::nullopt},
        attr::Ssdp{"uuid:1::upnp:rootdevice", std::nullopt, "upnp:rootdevice", "http://x/d.xml"},
        attr::Ssdp{"u", "uuid:1", "nt", "loc"},
        attr::UpnpDevice{"uuid:1", "urn:dev", "TV \"big\"", std::nullopt, "m", std::nullopt, "desc",
                         std::nullopt, "sn", "http://tv/"},
        attr::UpnpService{"urn:svc", "id", std::nullopt, "/ev", std::nullopt},
        attr::UserLabel{"客厅 TV"},
        attr::UserAlias{"tv"},
        attr::UserPin{},
        attr::Entry{"p1", "NAS", "web", "http", "nas", 8080, "/admin"},
        attr::Entry{"p2", "n", "k", "s", "h", std::nullopt, std::nullopt},
        attr::Extension{"interface", "eth0"},
    };
}

// Collapses a read result to "ok" or its error text, so a table case that wrongly parses fails
// with a visible "ok".
std::string read_error(std::string_view text) {
    auto r = read_payload_json(text);
    return r ? "ok" : r.error();
}

}  // namespace

// Kinds with fields are objects keyed by the kind name, with the fields in declared order, while
// UserPin is a bare string. An absent optional is written as null, but an empty txt map is left
// out and txt keys come out sorted. IPv6 is written compressed: of the two equal zero runs in
// 2001:db8:0:0:1:0:0:1, the first is folded.
TEST(PayloadJson, WritesCanonicalShapes) {
    struct Case {
        Attribute a;
        std::string json;
    };
    const std::vector<Case> cases = {
        {attr::Mac{"a"}, R"({"Mac":{"addr":"a"}})"},
        {attr::Hostname{"n", HostnameSource::Mdns}, R"({"Hostname":{"name":"n","scope":"Mdns"}})"},
        {attr::Ssdp{"u", std::nullopt, "nt", "l"},
         R"({"Ssdp":{"usn":"u","udn":null,"notification_type":"nt","location":"l"}})"},
        {attr::DnsSd{"i", "t", "h", 80, {}},
         R"({"DnsSd":{"instance":"i","service_type":"t","host":"h","port":80}})"},
        {attr::DnsSd{"i", "t", "h", 80, {{"b", "2"}, {"a", "1"}}},
         R"({"DnsSd":{"instance":"i","service_type":"t","host":"h","port":80,"txt":{"a":"1","b":"2"}}})"},
        {attr::WsDiscovery{"e", {}, {}, {}, std::nullopt, std::nullopt, std::nullopt},
         R"({"WsDiscovery":{"endpoint":"e","types":[],"scopes":[],"xaddrs":[],"metadata_version":null,"app_instance":null,"received_on":null}})"},
        {attr::Address{ip("10.0.0.1"), AddressScope::Lan},
         R"({"Address":{"ip":"10.0.0.1","scope":"Lan"}})"},
        {attr::Address{ip("2001:db8:0:0:1:0:0:1"), AddressScope::LinkLocal},
         R"({"Address":{"ip":"2001:db8::1:0:0:1","scope":"LinkLocal"}})"},
        {attr::UserPin{}, R"("UserPin")"},
        {attr::Entry{"p", "n", "k", "s", "h", std::nullopt, std::nullopt},
         R"({"Entry":{"pin":"p","name":"n","kind":"k","scheme":"s","host":"h","port":null,"path":null}})"},
    };
    for (const auto& c : cases) {
        const std::vector<Attribute> one{c.a};
        EXPECT_EQ(write_payload_json(one), "[" + c.json + "]");
    }
    EXPECT_EQ(write_payload_json({}), "[]");
    const std::vector<Attribute> two{attr::UserPin{}, attr::UserAlias{"a"}};
    EXPECT_EQ(write_payload_json(two), R"(["UserPin",{"UserAlias":{"alias":"a"}}])");
}

// Writing what was read gives back identical bytes, so the canonical text is a fixed point.
// Whitespace around an empty array is accepted.
TEST(PayloadJson, RoundTripsEveryVariant) {
    const auto payload = every_variant();
    const auto text = write_payload_json(payload);
    auto back = read_payload_json(text);
    ASSERT_TRUE(back) << back.error();
    EXPECT_EQ(*back, payload);
    EXPECT_EQ(write_payload_json(*back), text);
    auto empty = read_payload_json(" [ ] ");
    ASSERT_TRUE(empty);
    EXPECT_TRUE(empty->empty());
}

// Unknown fields are skipped, even when nested. A kind may be given as an array of fields in
// declared order with trailing optionals left off, and missing optional object fields read as
// empty. A duplicate txt key keeps the later value, a scope may be an object keyed by its name,
// {"UserPin":null} reads as UserPin, and an expanded IPv6 text reads as the same address.
TEST(PayloadJson, ReadsLenientForms) {
    struct Case {
        std::string json;
        Attribute want;
    };
    const std::vector<Case> cases = {
        {R"({"Mac":{"extra":[1,{"x":null}],"addr":"a"}})", attr::Mac{"a"}},
        {R"({"Mac":["a"]})", attr::Mac{"a"}},
        {R"({"Hostname":{"scope":{"Mdns":null},"name":"n"}})",
         attr::Hostname{"n", HostnameSource::Mdns}},
        {R"({"Ssdp":{"usn":"u","notification_type":"nt","location":"l"}})",
         attr::Ssdp{"u", std::nullopt, "nt", "l"}},
        {R"({"DnsSd":{"instance":"i","service_type":"t","host":"h","port":1,"txt":{"k":"1","k":"2"}}})",
         attr::DnsSd{"i", "t", "h", 1, {{"k", "2"}}}},
        {R"({"DnsSd":["i","t","h",65535]})", attr::DnsSd{"i", "t", "h", 65535, {}}},
        {R"({"WsDiscovery":["e",[],["s"],[]]})",
         attr::WsDiscovery{"e", {}, {"s"}, {}, std::nullopt, std::nullopt, std::nullopt}},
        {R"({"UpnpDevice":["u",null,"f",null,null,"n"]})",
         attr::UpnpDevice{"u", std::nullopt, "f", std::nullopt, std::nullopt, "n", std::nullopt,
                          std::nullopt, std::nullopt, std::nullopt}},
        {R"({"UserPin":null})", attr::UserPin{}},
        {R"("UserPin")", attr::UserPin{}},
        {R"({"Address":{"ip":"0:0:0:0:0:ffff:c0a8:0101","scope":"Docker"}})",
         attr::Address{ip("::ffff:192.168.1.1"), AddressScope::Docker}},
        {R"({"Entry":{"pin":"p","name":"n","kind":"k","scheme":"s","host":"h"}})",
         attr::Entry{"p", "n", "k", "s", "h", std::nullopt, std::nullopt}},
    };
    for (const auto& c : cases) {
        auto r = read_payload_json("[" + c.json + "]");
        ASSERT_TRUE(r) << c.json << ": " << r.error();
        ASSERT_EQ(r->size(), 1u) << c.json;
        EXPECT_EQ(r->front(), c.want) << c.json;
    }
}

// Messages give the line and column where the reader stopped. In [{"Mac":{}}] the closing brace of
// the empty object is column 10, so the missing field is reported there. Variant and scope names
// are case-sensitive, and empty input and a top-level object both report column 0.
TEST(PayloadJson, Messages) {
    // The expected list follows the declared kind order, the same order that index() reports.
    const std::string variants =
        "one of `Mac`, `Hostname`, `Address`, `DnsSd`, `WsDiscovery`, `Ssdp`, `UpnpDevice`, "
        "`UpnpService`, `UserLabel`, `UserAlias`, `UserPin`, `Entry`, `Extension`";
    // IP text with a zero-padded octet or with brackets fails as syntax, while a number where an
    // IP is due fails by type.
    struct Case {
        std::string json;
        std::string message;
    };
    // Numbers fail in two ways. 65536 and -1 are integers out of range, while 1.5, 1e3 and a value
    // past the u64 range are read as floating point and rejected by type, the last one shown as
    // 1.8446744073709552e19. Two keys in one attribute object, an empty object, and a number or
    // null in the array each fail with expected value. Two elements for Mac fail as trailing
    // characters, not as a length error. Duplicate struct fields are rejected, unlike duplicate
    // txt keys.
    const std::vector<Case> cases = {
        {R"(["Nope"])", "unknown variant `Nope`, expected " + variants + " at line 1 column 7"},
        {R"([{"mac":{"addr":"a"}}])",
         "unknown variant `mac`, expected " + variants + " at line 1 column 7"},
        {R"(["Mac"])", "invalid type: unit variant, expected struct variant at line 1 column 7"},
        {R"([{"Mac":"a"}])",
         "invalid type: string \"a\", expected struct variant Attribute::Mac at line 1 column 11"},
        {R"([{"Mac":{"addr":"a","addr":"b"}}])", "duplicate field `addr` at line 1 column 26"},
        {R"([{"Mac":{}}])", "missing field `addr` at line 1 column 10"},
        {R"([{"WsDiscovery":{"endpoint":"e","types":[],"scopes":[]}}])",
         "missing field `xaddrs` at line 1 column 55"},
        {R"([{"Entry":["p","n","k","s","h",null]}])",
         "invalid length 6, expected struct variant Attribute::Entry with 7 elements at line 1 "
         "column 36"},
        {R"([{"Mac":[]}])",
         "invalid length 0, expected struct variant Attribute::Mac with 1 element at line 1 "
         "column 10"},
        {R"([{"Hostname":["n"]}])",
         "invalid length 1, expected struct variant Attribute::Hostname with 2 elements at line 1 "
         "column 18"},
        {R"([{"Mac":["a","b"]}])", "trailing characters at line 1 column 14"},
        {R"([{"Hostname":{"name":"n","scope":"mdns"}}])",
         "unknown variant `mdns`, expected one of `Mdns`, `Dns`, `Reported` at line 1 column 39"},
        {R"([{"Address":{"ip":"10.0.0.1","scope":"link-local"}}])",
         "unknown variant `link-local`, expected one of `Lan`, `Unknown`, `Vpn`, `LinkLocal`, "
         "`Docker` at line 1 column 49"},
        {R"([{"Address":{"ip":"10.0.0.01","scope":"Lan"}}])",
         "invalid IP address syntax at line 1 column 29"},
        {R"([{"Address":{"ip":"[::1]","scope":"Lan"}}])",
         "invalid IP address syntax at line 1 column 25"},
        {R"([{"Address":{"ip":7,"scope":"Lan"}}])",
         "invalid type: integer `7`, expected IP address at line 1 column 19"},
        {R"([{"DnsSd":["i","t","h",65536]}])",
         "invalid value: integer `65536`, expected u16 at line 1 column 28"},
        {R"([{"DnsSd":["i","t","h",-1]}])",
         "invalid value: integer `-1`, expected u16 at line 1 column 25"},
        {R"([{"DnsSd":["i","t","h",1.5]}])",
         "invalid type: floating point `1.5`, expected u16 at line 1 column 26"},
        {R"([{"WsDiscovery":["e",[],[],[],18446744073709551616]}])",
         "invalid type: floating point `1.8446744073709552e19`, expected u64 at line 1 column 50"},
        {R"([{"WsDiscovery":["e",[],[],[],1e3]}])",
         "invalid type: floating point `1000.0`, expected u64 at line 1 column 33"},
        {R"([{"WsDiscovery":["e",[],[],[],-5]}])",
         "invalid value: integer `-5`, expected u64 at line 1 column 32"},
        {R"([{"WsDiscovery":["e",{},[],[]]}])",
         "invalid type: map, expected a sequence at line 1 column 21"},
        {R"([{"DnsSd":["i","t","h",1,[]]}])",
         "invalid type: sequence, expected a map at line 1 column 25"},
        {R"([{"Mac":{"addr":null}}])", "invalid type: null, expected a string at line 1 column 20"},
        {R"([{"UserPin":{}}])", "invalid type: map, expected unit at line 1 column 12"},
        {R"([{"Mac":{"addr":"a"},"Hostname":{}}])", "expected value at line 1 column 20"},
        {R"([{}])", "expected value at line 1 column 3"},
        {"[5]", "expected value at line 1 column 2"},
        {"[null]", "expected value at line 1 column 2"},
        {"{}", "invalid type: map, expected a sequence at line 1 column 0"},
        {"", "EOF while parsing a value at line 1 column 0"},
        {R"([{"Mac":{"addr":"a})", "EOF while parsing a string at line 1 column 19"},
        {R"([{"Mac":{"addr":"a"}},])", "trailing comma at line 1 column 23"},
        {R"([{"Mac" {"addr":"a"}}])", "expected `:` at line 1 column 9"},
        {R"([] [])", "trailing characters at line 1 column 4"},
    };
    for (const auto& c : cases) EXPECT_EQ(read_error(c.json), c.message) << c.json;
}

// The canonical text is one array, so every proper prefix must fail. Each byte is then replaced in
// turn by a quote, a minus and a 0xff byte. Any damaged text that still reads must survive another
// write and read unchanged.
TEST(PayloadJson, NeverCrashesOnDamagedText) {
    const auto text = write_payload_json(every_variant());
    // Every truncation fails cleanly; every single-byte change either fails or reads a payload
    // that writes back canonically.
    for (std::size_t n = 0; n < text.size(); ++n) {
        EXPECT_FALSE(read_payload_json(text.substr(0, n))) << n;
    }
    const char flips[] = {'"', '-', '\xff'};
    for (std::size_t i = 0; i < text.size(); ++i) {
        for (char f : flips) {
            std::string damaged = text;
            damaged[i] = f;
            auto r = read_payload_json(damaged);
            if (r) {
                auto again = read_payload_json(write_payload_json(*r));
                ASSERT_TRUE(again);
                EXPECT_EQ(*again, *r);
            }
        }
    }
}

// An Observation with nothing set is live and Active. Expiry is exclusive: an observation expiring
// at t is not live at t but is live just before it. Retraction wins over expiry in the status, and
// it makes the observation not live even at a time before retracted_at.
TEST(Observation, LiveAndStatus) {
    Observation o;
    const Timestamp t{1000, 0};
    EXPECT_TRUE(o.is_live(t));
    EXPECT_EQ(observation_status(o, t), ObservationStatus::Active);
    o.expires_at = t;
    EXPECT_FALSE(o.is_live(t));  // an expiry equal to t is over
    EXPECT_TRUE(o.is_live(Timestamp{999, 999999999}));
    EXPECT_EQ(observation_status(o, t), ObservationStatus::Expired);
    EXPECT_EQ(observation_status(o, Timestamp{999, 0}), ObservationStatus::Active);
    o.retracted_at = Timestamp{10, 0};
    EXPECT_FALSE(o.is_live(Timestamp{0, 0}));
    EXPECT_EQ(observation_status(o, t), ObservationStatus::Retracted);
}

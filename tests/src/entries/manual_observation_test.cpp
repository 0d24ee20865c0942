/*
 * Tests `manual_attributes`, which turns a `ManualInput` into an ordered list of world attributes
 * or refuses it with an error text, along with its length bounds and `manual_address_scope`.
 */
#include "src/entries/manual_observation.hpp"

#include <gtest/gtest.h>

#include "core/facts/capability_facts.hpp"
#include "tests/core/world/world_builders.hpp"

using namespace karvo;
using namespace karvo::core;

namespace {

using karvo::core::test::ip;

}  // namespace

// The order is fixed: `UserPin` first, then label, alias, MAC, hostname, address, DNS-SD service,
// then the path extension. An `Address` is added only when the endpoint host is an IP literal, so
// `nas.local` gives only a DNS-SD target. The instance name is the service if given, else the
// label, else a per-scheme default such as `"Files"` or `"SSH"`. Values are trimmed, but a MAC
// keeps its case and separators.
TEST(ManualAttributes, FactsInTheirOrder) {
    using Facts = std::vector<Attribute>;
    const struct {
        ManualInput input;
        Facts want;
    } cases[] = {
        {{.label = "NAS"}, Facts{attr::UserPin{}, attr::UserLabel{"NAS"}}},
        {{.label = "NAS", .endpoint = "smb://10.0.0.5"},
         Facts{attr::UserPin{}, attr::UserLabel{"NAS"},
               attr::Address{ip("10.0.0.5"), AddressScope::Lan},
               attr::DnsSd{"NAS", "_smb._tcp", "10.0.0.5", 445, {}}}},
        {{.hostname = "nas.local", .endpoint = "CIFS://nas.local:4450/share"},
         Facts{attr::UserPin{}, attr::Hostname{"nas.local", HostnameSource::Reported},
               attr::DnsSd{"Files", "_smb._tcp", "nas.local", 4450, {}},
               attr::Extension{"path", "/share"}}},
        // Every key at once, trimmed; the service names the instance.
        {{.label = " Box ",
          .hostname = "box",
          .mac = " AA-bb-CC-dd-EE-ff\t",
          .service = " Admin ",
          .endpoint = " https://[fe80::1]:8443/ui#x ",
          .alias = "  Router "},
         Facts{attr::UserPin{}, attr::UserLabel{"Box"}, attr::UserAlias{"Router"},
               attr::Mac{"AA-bb-CC-dd-EE-ff"}, attr::Hostname{"box", HostnameSource::Reported},
               attr::Address{ip("fe80::1"), AddressScope::LinkLocal},
               attr::DnsSd{"Admin", "_https._tcp", "fe80::1", 8443, {}},
               attr::Extension{"path", "/ui"}}},
        // A blank value is absent; "service" without "endpoint" adds nothing; "/" is no path.
        {{.label = "  ", .mac = "aa:bb:cc:dd:ee:ff", .service = "Web"},
         Facts{attr::UserPin{}, attr::Mac{"aa:bb:cc:dd:ee:ff"}}},
        {{.mac = "m", .endpoint = "ssh://host/"},
         Facts{attr::UserPin{}, attr::Mac{"m"}, attr::DnsSd{"SSH", "_ssh._tcp", "host", 22, {}}}},
    };
    for (const auto& c : cases) {
        const auto got = manual_attributes(c.input);
        ASSERT_TRUE(got) << got.error();
        EXPECT_EQ(*got, c.want);
    }
}

// At least one of label, hostname or MAC must be non-blank; an endpoint or alias alone is not
// enough. Blanks include the ideographic space U+3000. Endpoint failures come back as the endpoint
// parser's text.
TEST(ManualAttributes, RefusalsBeforeAnythingIsBuilt) {
    const struct {
        ManualInput input;
        std::string_view error;
    } cases[] = {
        {{}, kManualNeedsDevice},
        {{.endpoint = "http://10.0.0.1", .alias = "x"}, kManualNeedsDevice},
        {{.label = " ", .hostname = "\u3000", .mac = ""}, kManualNeedsDevice},
        {{.label = "x", .endpoint = "ftp://h"}, "不认识的 endpoint scheme"},
        {{.label = "x", .endpoint = "http://h:99999"}, "endpoint 端口不对"},
    };
    for (const auto& c : cases) {
        const auto got = manual_attributes(c.input);
        ASSERT_FALSE(got);
        EXPECT_EQ(got.error(), c.error);
    }
}

// A megabyte label would be kept in the world and the database for good.
TEST(ManualAttributes, TextsOverTheirBoundsAreRefused) {
    const std::string name_cap(256, 'n');
    const std::string wide_cap = [] {
        std::string s;
        for (int i = 0; i < 256; ++i) s += "\u540d";  // three bytes, one character
        return s;
    }();
    const std::string url_cap = "http://h/" + std::string(4096 - 9, 'p');
    const struct {
        ManualInput input;
        bool accepted;
    } cases[] = {
        {{.label = name_cap}, true},
        {{.label = wide_cap}, true},
        {{.label = name_cap + "n"}, false},
        {{.label = " " + name_cap + " "}, true},  // bounds apply after trimming
        {{.hostname = name_cap + "n"}, false},
        {{.mac = name_cap + "n"}, false},
        {{.label = "x", .alias = wide_cap + "\u540d"}, false},
        {{.label = "x", .service = name_cap + "n", .endpoint = "http://h"}, false},
        {{.label = "x", .endpoint = url_cap}, true},
        {{.label = "x", .endpoint = url_cap + "p"}, false},
        {{.label = std::string(2 << 20, 'x')}, false},
    };
    for (const auto& c : cases) {
        const auto got = manual_attributes(c.input);
        EXPECT_EQ(got.has_value(), c.accepted) << c.input.label.value_or("").size();
        if (!got) {
            EXPECT_EQ(got.error(), kManualTooLong);
        }
    }
}

// Private IPv4 ranges and `fc00::/7` are `Lan`; `169.254/16` and `fe80::/10` are `LinkLocal`.
// Loopback, public, site-local `fec0::`, documentation and IPv4-mapped addresses are `Unknown`. A
// mapped address is not unwrapped to its IPv4 form.
TEST(ManualAttributes, AddressScopes) {
    const struct {
        const char* ip;
        AddressScope scope;
    } cases[] = {
        {"10.1.2.3", AddressScope::Lan},          {"172.16.0.1", AddressScope::Lan},
        {"172.31.255.255", AddressScope::Lan},    {"172.32.0.1", AddressScope::Unknown},
        {"192.168.1.1", AddressScope::Lan},       {"192.169.1.1", AddressScope::Unknown},
        {"169.254.9.9", AddressScope::LinkLocal}, {"127.0.0.1", AddressScope::Unknown},
        {"8.8.8.8", AddressScope::Unknown},       {"fc00::1", AddressScope::Lan},
        {"fdff::1", AddressScope::Lan},           {"fe80::1", AddressScope::LinkLocal},
        {"febf::1", AddressScope::LinkLocal},     {"fec0::1", AddressScope::Unknown},
        {"2001:db8::1", AddressScope::Unknown},   {"::ffff:10.0.0.1", AddressScope::Unknown},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(core::manual_address_scope(ip(c.ip)), c.scope) << c.ip;
    }
}

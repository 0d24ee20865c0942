/*
 * Checks observation_fingerprint, which turns a payload into one text line per attribute, sorted
 * and joined by newlines. Input order therefore does not change the result, duplicates stay as
 * separate lines, and an empty payload gives an empty string.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/observe/fingerprint.hpp"
#include "tests/core/world/world_builders.hpp"

using namespace karvo::core;

namespace {
using karvo::core::test::ip;
}  // namespace

// Well-formed MACs become lower case with colons, while AA-BB is kept as given. Hostnames, service
// types, TXT keys, UDNs and URNs are lower-cased. Trailing dots, a .local suffix and a uuid:
// prefix are dropped, and UDNs are trimmed. Absent optionals leave empty fields, an empty txt map
// drops the txt part, and WS-Discovery types are sorted with their duplicates kept.
TEST(Fingerprint, Pieces) {
    struct Case {
        std::vector<Attribute> payload;
        std::string want;
    };
    const std::vector<Case> cases = {
        {{attr::Address{ip("192.168.1.20"), AddressScope::Lan}, attr::Mac{"AA-BB-CC-DD-EE-FF"}},
         "addr:192.168.1.20/Lan\nmac:aa:bb:cc:dd:ee:ff"},
        {{attr::Mac{"AA-BB-CC-DD-EE-FF"}, attr::Address{ip("192.168.1.20"), AddressScope::Lan}},
         "addr:192.168.1.20/Lan\nmac:aa:bb:cc:dd:ee:ff"},
        {{attr::Hostname{"NAS.local.", HostnameSource::Mdns}}, "host:Mdns:nas"},
        {{attr::DnsSd{"My NAS", "_HTTP._tcp", "nas.local", 5000, {{"Path", "/"}}}},
         "dnssd:_http._tcp:My NAS:nas:5000:txt\x1fpath=/"},
        {{attr::DnsSd{"My NAS", "_HTTP._tcp", "nas.local", 5000, {}}},
         "dnssd:_http._tcp:My NAS:nas:5000"},
        {{attr::Mac{"AA-BB"}}, "mac:AA-BB"},
        {{attr::Entry{"p1", "NAS", "web", "http", "nas", std::nullopt, std::nullopt}},
         "entry:p1:web:http:nas:::NAS"},
        {{attr::Entry{"p1", "NAS", "web", "http", "nas", 8080, "/x"}},
         "entry:p1:web:http:nas:8080:/x:NAS"},
        {{attr::WsDiscovery{"e", {"b", "a", "a"}, {}, {"x"}, 3, std::nullopt, ip("fe80::1")}},
         "wsd:e:a a b::x:3::fe80::1"},
        {{attr::UserLabel{"L"}, attr::UserLabel{"L"}}, "label:L\nlabel:L"},
        {{}, ""},
        {{attr::Address{ip("2001:db8::0:1"), AddressScope::LinkLocal}},
         "addr:2001:db8::1/LinkLocal"},
        {{attr::Ssdp{"usn", std::nullopt, "nt", "loc"}}, "ssdp:usn::nt:loc"},
        {{attr::Ssdp{"usn", " uuid:ABC ", "nt", "loc"}}, "ssdp:usn:abc:nt:loc"},
        {{attr::UpnpDevice{"uuid:X", "dt", std::nullopt, "m", std::nullopt, std::nullopt,
                           std::nullopt, std::nullopt, std::nullopt, "p"}},
         "upnp-device:x:dt::m::::::p"},
        {{attr::UpnpService{"URN:S", "id", std::nullopt, std::nullopt, "scpd"}},
         "upnp-service:urn:s:id:::scpd"},
        {{attr::UserPin{}, attr::UserAlias{"Tv"}, attr::Extension{"iface", "eth0"}},
         "alias:Tv\next:iface=eth0\npin"},
    };
    for (const auto& c : cases) EXPECT_EQ(observation_fingerprint(c.payload), c.want) << c.want;
}

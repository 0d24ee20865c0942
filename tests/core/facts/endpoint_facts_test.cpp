/*
 * Tests four endpoint helpers, each by running a table of inputs through one function and
 * comparing with expected values: parsing an HTTP(S) URL into an endpoint fact, reducing owner,
 * scheme, port and path to an endpoint key, normalising a fact built from discovery data, and
 * mapping a scheme to a DNS-SD service type. Every loop streams the input after a failed
 * expectation, so a failure names its case. The http helper fills in the fields that a parsed URL
 * never carries.
 */
#include "core/facts/endpoint_facts.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

using namespace karvo::core;

namespace {

struct UrlCase {
    std::string url;
    std::optional<EndpointFact> expected;
};

// Builds the fact parse_http_endpoint is expected to give: the service type is always empty and
// the scope always Unknown, and the locator defaults to Hostname, so only IP-literal hosts must
// pass it.
EndpointFact http(std::string scheme, std::string host, std::optional<std::uint16_t> port,
                  std::string path, EndpointLocator locator = EndpointLocator::Hostname) {
    return EndpointFact{std::move(scheme),    "", std::move(host), std::move(path), port, locator,
                        AddressScope::Unknown};
}

}  // namespace

// The table shows that surrounding spaces are trimmed, host case and query strings are kept, and a
// missing path becomes "/". A port that is non-numeric, above 65535, empty or followed by a second
// colon is dropped while the endpoint survives, and "+81" reads as 81. A bracketed IPv6 host, an
// empty host, an uppercase scheme, a non-HTTP scheme or a single slash rejects the whole URL.
TEST(ParseHttpEndpoint, CutsSchemeAuthorityPortAndPath) {
    const std::vector<UrlCase> cases = {
        {"http://10.0.0.2:8080/ui", http("http", "10.0.0.2", 8080, "/ui", EndpointLocator::Ip)},
        {"https://Printer.local", http("https", "Printer.local", std::nullopt, "/")},
        {"  http://host/a?b=c  ", http("http", "host", std::nullopt, "/a?b=c")},
        {"http://host:abc/x", http("http", "host", std::nullopt, "/x")},
        {"http://host:70000/", http("http", "host", std::nullopt, "/")},
        {"http://host:/", http("http", "host", std::nullopt, "/")},
        {"http://host:+81", http("http", "host", 81, "/")},
        {"http://host:65535/", http("http", "host", 65535, "/")},
        {"http://host:1:2/", http("http", "host", std::nullopt, "/")},
        {"http://[fe80::1]/", std::nullopt},
        {"http:///x", std::nullopt},
        {"http://:80/", std::nullopt},
        {"HTTP://host/", std::nullopt},
        {"ftp://host/", std::nullopt},
        {"http:/host", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(parse_http_endpoint(c.url), c.expected) << c.url;
}

// The scheme is trimmed and lowercased, the path is trimmed and given a leading slash, and an
// absent port takes the scheme's default: 443 for https, 5900 for rfb, and 0 for telnet, which has
// none.
TEST(BuildEndpoint, EffectivePortAndPath) {
    EXPECT_EQ(build_endpoint(7, "  HTTPS ", std::nullopt, "admin"),
              (EndpointKey{7, "https", "/admin", 443}));
    EXPECT_EQ(build_endpoint(1, "telnet", std::nullopt, std::nullopt),
              (EndpointKey{1, "telnet", "/", 0}));
    // A zero port and an absent port both resolve to the default, and a blank path and an empty
    // one both become "/", so the two keys compare equal.
    EXPECT_EQ(build_endpoint(1, "telnet", 0, "  "), build_endpoint(1, "telnet", std::nullopt, ""));
    EXPECT_EQ(build_endpoint(1, "rfb", std::nullopt, " /x "), (EndpointKey{1, "rfb", "/x", 5900}));
    EXPECT_EQ(build_endpoint(1, "http", 8080, "/"), (EndpointKey{1, "http", "/", 8080}));
    // The owner is part of the key; the host never is.
    EXPECT_NE(build_endpoint(1, "ssh", std::nullopt, std::nullopt),
              build_endpoint(2, "ssh", std::nullopt, std::nullopt));
    // Scheme case and an explicit 22 make no difference for ssh, because both calls reduce to the
    // same key.
    EXPECT_EQ(build_endpoint(1, "ssh", std::nullopt, std::nullopt),
              build_endpoint(1, "SSH", 22, "/"));
}

// The service type is lowercased and loses its trailing dot, while the host loses surrounding
// spaces and trailing dots but keeps its case.
TEST(MakeEndpointFact, NormalisesHostTypeAndLocator) {
    const auto e = make_endpoint_fact("http", "_HTTP._TCP.", " NAS.local. ", 5000, std::nullopt,
                                      AddressScope::Vpn);
    EXPECT_EQ(e, (EndpointFact{"http", "_http._tcp", "NAS.local", std::nullopt, 5000,
                               EndpointLocator::Hostname, AddressScope::Vpn}));

    // Only a canonical address literal counts as Ip: leading-zero octets, brackets, a zone suffix
    // or an empty host all give Hostname, while an IPv4-mapped IPv6 form still counts as Ip.
    const std::vector<std::pair<std::string, EndpointLocator>> hosts = {
        {"192.168.1.2", EndpointLocator::Ip},     {"192.168.001.2", EndpointLocator::Hostname},
        {"fe80::1", EndpointLocator::Ip},         {"::ffff:10.0.0.1", EndpointLocator::Ip},
        {"[fe80::1]", EndpointLocator::Hostname}, {"fe80::1%eth0", EndpointLocator::Hostname},
        {"10.0.0.1.", EndpointLocator::Ip},  // trailing dots go first
        {"", EndpointLocator::Hostname},
    };
    for (const auto& [host, locator] : hosts) {
        EXPECT_EQ(make_endpoint_fact("x", "", host, std::nullopt, std::nullopt, AddressScope::Lan)
                      .locator,
                  locator)
            << host;
    }
}

// Matching is exact and case-sensitive. cifs shares smb's type, vnc shares rfb's, and sftp maps to
// _sftp-ssh, while unknown, uppercase and empty schemes all give an empty string.
TEST(ServiceTypeForScheme, ExactSchemesOnly) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"http", "_http._tcp"},
        {"https", "_https._tcp"},
        {"ssh", "_ssh._tcp"},
        {"sftp", "_sftp-ssh._tcp"},
        {"smb", "_smb._tcp"},
        {"cifs", "_smb._tcp"},
        {"nfs", "_nfs._tcp"},
        {"afp", "_afpovertcp._tcp"},
        {"ftp", "_ftp._tcp"},
        {"vnc", "_rfb._tcp"},
        {"rfb", "_rfb._tcp"},
        {"rdp", "_rdp._tcp"},
        {"webdav", "_webdav._tcp"},
        {"webdavs", "_webdavs._tcp"},
        {"telnet", ""},
        {"HTTP", ""},
        {"", ""},
    };
    for (const auto& [scheme, type] : cases) EXPECT_EQ(service_type_for_scheme(scheme), type);
}

/*
 * Table tests for the service-type helpers: normalize_catalog_type turns loose user text into a
 * canonical DNS-SD type or refuses it, and the other helpers strip, rebuild, classify and pick a
 * probe from such types.
 */
#include "core/catalog/catalog_type.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>

using namespace karvo::core;

TEST(CatalogType, NormalForm) {
    // Sixty-four letters is the longest name label kept; one more letter is refused.
    const std::string letters64(64, 'a');
    const struct {
        std::string text;
        std::optional<std::string> normal;
    } cases[] = {
        {" HTTP._TCP. ", "_http._tcp"},
        {"\u3000ssh\t", "_ssh._tcp"},
        {"_sleep-proxy._udp", "_sleep-proxy._udp"},
        {"._tcp", "_tcp._tcp"},
        {"__x._tcp._tcp", "__x._tcp._tcp"},
        {letters64, "_" + letters64 + "._tcp"},
        {letters64 + "a", std::nullopt},
        {"_printer._sub._ipp._tcp", std::nullopt},
        {"a.b", std::nullopt},
        {"urn:schemas-upnp-org:service:avtransport:1", std::nullopt},
        {"", std::nullopt},
        {"...", std::nullopt},
        {"   ", std::nullopt},
        {"_._tcp", std::nullopt},
        {"my service!", std::nullopt},
        {"ünï", std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(normalize_catalog_type(c.text), c.normal) << c.text;
    }
}

TEST(CatalogType, DerivedTexts) {
    // Leading underscores and trailing protocol labels are stripped, yet only the final ._udp
    // leaves the second example; text with neither comes back as it is.
    EXPECT_EQ(bare_service_name("__foo._udp._tcp._tcp"), "foo");
    EXPECT_EQ(bare_service_name("_foo._tcp._udp"), "foo._tcp");
    EXPECT_EQ(bare_service_name("urn:x"), "urn:x");
    EXPECT_EQ(scheme_service_type(" FOO "), "_foo._tcp");
    EXPECT_EQ(provider_family_of("urn:schemas-upnp-org:service:x:1"), "upnp");
    // A DNS-SD type whose name contains upnp is still counted in the upnp family.
    EXPECT_EQ(provider_family_of("_myupnp._tcp"), "upnp");
    EXPECT_EQ(provider_family_of("_http._tcp"), "dns-sd");

    // UDP types never get a probe, even before normalizing; scheme words map case-sensitively, so
    // HTTP falls to the plain tcp probe just like an empty scheme.
    const struct {
        const char* type;
        const char* scheme;
        const char* probe;
    } probes[] = {
        {"_foo._udp", "https", "none"}, {" _FOO._UDP. ", "", "none"}, {"_a._tcp", "ssh", "ssh"},
        {"_a._tcp", "sftp", "ssh"},     {"_a._tcp", "vnc", "rfb"},    {"_a._tcp", "ipps", "tls"},
        {"_a._tcp", "webdavs", "tls"},  {"_a._tcp", "http", "http"},  {"_a._tcp", "HTTP", "tcp"},
        {"_a._tcp", "", "tcp"},
    };
    for (const auto& p : probes) {
        EXPECT_EQ(probe_kind_for(p.type, p.scheme), p.probe) << p.type << " " << p.scheme;
    }
}

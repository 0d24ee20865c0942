/*
 * Checks endpoint_url: port 80 is omitted for "http" and 443 for "https", while "HTTP" keeps :80,
 * so the scheme is matched by case. An IPv6 host is bracketed, a path is appended exactly as given
 * with no slash added, and a missing port writes none.
 */
#include "core/world/endpoint_url.hpp"

#include <gtest/gtest.h>

using namespace karvo::core;

namespace {

TEST(EndpointUrl, DefaultPortsBracketsAndPaths) {
    struct Case {
        const char* scheme;
        const char* host;
        std::optional<std::uint16_t> port;
        std::optional<std::string> path;
        const char* want;
    };
    const Case cases[] = {
        {"http", "nas.lan", 80, std::nullopt, "http://nas.lan"},
        {"https", "nas.lan", 443, "/admin", "https://nas.lan/admin"},
        {"https", "nas.lan", 80, std::nullopt, "https://nas.lan:80"},
        {"HTTP", "nas.lan", 80, std::nullopt, "HTTP://nas.lan:80"},
        {"ssh", "fe80::1", 22, std::nullopt, "ssh://[fe80::1]:22"},
        {"http", "10.0.0.5", std::nullopt, "admin", "http://10.0.0.5admin"},
        {"smb", "nas", std::nullopt, std::nullopt, "smb://nas"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(endpoint_url(c.scheme, c.host, c.port, c.path), c.want) << c.want;
    }
}

}  // namespace

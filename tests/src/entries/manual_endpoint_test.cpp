/*
 * Table-driven tests of `parse_manual_endpoint`: accepted texts are checked field by field against
 * the expected scheme, host, port and path, and refused texts against the error constant that is
 * returned.
 */
#include "src/entries/manual_endpoint.hpp"

#include <gtest/gtest.h>

using namespace karvo;

namespace {

// Expected parse result; `path` is `nullopt` when the text has nothing after the authority.
struct ParsedEndpoint {
    const char* scheme;
    const char* host;
    std::uint16_t port;
    std::optional<std::string> path;
};

}  // namespace

// Schemes match case-insensitively, and `cifs` is renamed to `smb`. A missing port takes the
// scheme's default (80, 443, 22, 445, 2049). A bare `"/"` is kept as a path. Without a slash,
// `"?x=1"` stays part of the host. Leading zeros in a port are accepted (`00080` gives 80). The
// text inside brackets is taken as the host without checking that it is an IP.
TEST(ManualEndpoint, SchemesPortsAndPaths) {
    const struct {
        const char* text;
        ParsedEndpoint want;
    } cases[] = {
        {"http://h", {"http", "h", 80, std::nullopt}},
        {"https://h", {"https", "h", 443, std::nullopt}},
        {"ssh://h", {"ssh", "h", 22, std::nullopt}},
        {"smb://h", {"smb", "h", 445, std::nullopt}},
        {"cifs://h", {"smb", "h", 445, std::nullopt}},
        {"CIFS://nas.local:4450/share", {"smb", "nas.local", 4450, "/share"}},
        {"nfs://h", {"nfs", "h", 2049, std::nullopt}},
        {"HttPs://h", {"https", "h", 443, std::nullopt}},
        // The fragment is cut; "?" is ordinary text.
        {"http://h/#top", {"http", "h", 80, "/"}},
        {"http://h/a/b#top", {"http", "h", 80, "/a/b"}},
        {"http://h#x/y", {"http", "h", 80, std::nullopt}},
        {"http://h/a?x=1", {"http", "h", 80, "/a?x=1"}},
        {"http://h?x=1", {"http", "h?x=1", 80, std::nullopt}},
        // Ports: 0 is a port; "+" only inside the bracket form.
        {"http://h:0", {"http", "h", 0, std::nullopt}},
        {"http://h:00080", {"http", "h", 80, std::nullopt}},
        {"http://h:65535", {"http", "h", 65535, std::nullopt}},
        {"http://[fe80::1]:8080/", {"http", "fe80::1", 8080, "/"}},
        {"http://[fe80::1]", {"http", "fe80::1", 80, std::nullopt}},
        {"ssh://[::1]:+2222", {"ssh", "::1", 2222, std::nullopt}},
        {"ssh://[not an ip]:0", {"ssh", "not an ip", 0, std::nullopt}},
    };
    for (const auto& c : cases) {
        const auto got = parse_manual_endpoint(c.text);
        ASSERT_TRUE(got) << c.text << " -> " << got.error();
        EXPECT_EQ(got->scheme, c.want.scheme) << c.text;
        EXPECT_EQ(got->host, c.want.host) << c.text;
        EXPECT_EQ(got->port, c.want.port) << c.text;
        EXPECT_EQ(got->path, c.want.path) << c.text;
    }
    // Besides the scheme rename, `cifs` also gets the SMB service type and the instance name
    // `"Files"`.
    const auto cifs = parse_manual_endpoint("cifs://h");
    EXPECT_EQ(cifs->service_type, "_smb._tcp");
    EXPECT_EQ(cifs->instance, "Files");
}

// Checks run in a fixed order: scheme present, scheme known, host non-empty, host form, port. An
// unbracketed host followed by a non-digit or signed port, or by a second colon, fails as a bad
// host. An all-digit port above 65535, even one past 64-bit range, fails as a bad port.
TEST(ManualEndpoint, RefusalsNameTheFirstFailingCheck) {
    const struct {
        const char* text;
        std::string_view error;
    } cases[] = {
        {"nas.local", kEndpointNeedsScheme},
        {"http:/h", kEndpointNeedsScheme},
        {"ftp://h", kEndpointUnknownScheme},
        {"://h", kEndpointUnknownScheme},
        {"cifs ://h", kEndpointUnknownScheme},
        {"http://", kEndpointMissingHost},
        {"http:///path", kEndpointMissingHost},
        {"http://#frag", kEndpointMissingHost},
        {"http://[]", kEndpointMissingHost},
        {"http://[]:80", kEndpointMissingHost},
        {"http://[fe80::1", kEndpointBadHost},
        {"http://[::1]x", kEndpointBadHost},
        {"http://[::1]:", kEndpointBadPort},
        {"http://[::1]:+", kEndpointBadPort},
        {"http://[::1]:-1", kEndpointBadPort},
        {"http://[::1]:8o", kEndpointBadPort},
        {"http://[::1]:70000", kEndpointBadPort},
        {"http://fe80::1", kEndpointBadHost},
        {"http://h:", kEndpointBadHost},
        {"http://:80", kEndpointBadHost},
        {"http://h:+80", kEndpointBadHost},
        {"http://h:8a", kEndpointBadHost},
        {"http://h:1:2", kEndpointBadHost},
        {"http://h:70000", kEndpointBadPort},
        {"http://h:99999999999999999999999", kEndpointBadPort},
    };
    for (const auto& c : cases) {
        const auto got = parse_manual_endpoint(c.text);
        ASSERT_FALSE(got) << c.text;
        EXPECT_EQ(got.error(), c.error) << c.text;
    }
}

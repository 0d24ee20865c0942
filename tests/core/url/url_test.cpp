#include "core/url/url.hpp"

#include <gtest/gtest.h>

#include <random>

using namespace karvo::core;

namespace {

struct HrefCase {
    const char* input;
    const char* base;  // nullptr: no base
    const char* href;  // nullptr: parse fails
};

std::expected<Url, UrlError> parse_with(const char* input, const char* base) {
    if (base == nullptr) return parse_url(input);
    auto b = parse_url(base);
    if (!b) return std::unexpected(b.error());
    return parse_url(input, &*b);
}

}  // namespace

TEST(Url, SerialisesTable) {
    const HrefCase cases[] = {
        // Default ports are dropped, others kept; leading zeros allowed.
        {"http://nas:80/", nullptr, "http://nas/"},
        {"https://nas:443", nullptr, "https://nas/"},
        {"https://nas:0443/x", nullptr, "https://nas/x"},
        {"http://nas:443/", nullptr, "http://nas:443/"},
        {"ws://nas:80", nullptr, "ws://nas/"},
        {"ftp://nas:21/", nullptr, "ftp://nas/"},
        {"foo://nas:80/", nullptr, "foo://nas:80/"},
        {"http://nas:/", nullptr, "http://nas/"},
        {"http://nas:65535", nullptr, "http://nas:65535/"},
        {"http://nas:65536", nullptr, nullptr},
        {"http://nas:8o/", nullptr, nullptr},
        // Special URLs without slashes, with and without a base.
        {"http:printer", nullptr, "http://printer/"},
        {"http:printer", "http://nas/a/b", "http://nas/a/printer"},
        {"http:/printer", "https://nas/", "http://printer/"},
        {"HTTP://NAS.Example/", nullptr, "http://nas.example/"},
        {"http:\\\\nas\\a\\b", nullptr, "http://nas/a/b"},
        {"  \t http://n\tas/\na \x01", nullptr, "http://nas/a"},
        // IPv6 and IPv4 literals.
        {"http://[FE80:0:0:0:0:0:0:1]:8080/", nullptr, "http://[fe80::1]:8080/"},
        {"http://[::ffff:192.168.1.2]/", nullptr, "http://[::ffff:c0a8:102]/"},
        {"http://[1:0:0:2:0:0:0:3]/", nullptr, "http://[1:0:0:2::3]/"},
        {"http://[fe80::1%25eth0]/", nullptr, nullptr},
        {"http://[fe80::1/", nullptr, nullptr},
        {"http://0x7f.1/", nullptr, "http://127.0.0.1/"},
        {"http://192.168.0.010/", nullptr, "http://192.168.0.8/"},
        {"http://4294967295/", nullptr, "http://255.255.255.255/"},
        {"http://4294967296/", nullptr, nullptr},
        {"http://1.2.3.4.5/", nullptr, nullptr},
        {"http://1.2.3.09/", nullptr, nullptr},
        {"http://nas.09/", nullptr, nullptr},
        {"http://09.nas/", nullptr, "http://09.nas/"},
        // Hosts: IDNA, percent-decoding, forbidden code points.
        {"http://b\xC3\xBCro.example/", nullptr, "http://xn--bro-hoa.example/"},
        {"http://B%C3%BCro.example/", nullptr, "http://xn--bro-hoa.example/"},
        {"http://n%41s/", nullptr, "http://nas/"},
        {"http://n%2as/", nullptr, "http://n*s/"},
        {"http://n<s/", nullptr, nullptr},
        {"http://n%25s/", nullptr, nullptr},
        {"http://%ff/", nullptr, nullptr},
        {"http://xn--a/", nullptr, "http://xn--a/"},  // ASCII is only lower-cased
        {"http://a.b.c.XN--pokxncvks/", nullptr, "http://a.b.c.xn--pokxncvks/"},
        {"https://xn--/", nullptr, "https://xn--/"},
        {"http://xn--a.\xC3\x9F/", nullptr, nullptr},  // not ASCII: Punycode is checked
        {"http:///", nullptr, nullptr},
        {"http://user@/", nullptr, nullptr},
        // User info: percent-encoding, empty password dropped, '@' in user info.
        {"http://u:p@nas/", nullptr, "http://u:p@nas/"},
        {"http://u:@nas/", nullptr, "http://u@nas/"},
        {"http://:p@nas/", nullptr, "http://:p@nas/"},
        {"http://a b:c:d@nas/", nullptr, "http://a%20b:c%3Ad@nas/"},
        {"http://a@b@nas/", nullptr, "http://a%40b@nas/"},
        // Paths: dot segments, percent-encoding.
        {"http://nas/a/./b/../c", nullptr, "http://nas/a/c"},
        {"http://nas/a/%2E%2e/b", nullptr, "http://nas/b"},
        {"http://nas/../../x", nullptr, "http://nas/x"},
        {"http://nas/a/..", nullptr, "http://nas/"},
        {"http://nas/a b\"<>^`{}|/\xC3\xA9", nullptr,
         "http://nas/a%20b%22%3C%3E%5E%60%7B%7D|/%C3%A9"},
        {"../x?q#f", "http://nas/a/b/c", "http://nas/a/x?q#f"},
        {"//other/x", "http://nas/a", "http://other/x"},
        {"?q", "http://nas/a?old#h", "http://nas/a?q"},
        {"#h2", "http://nas/a?q#h", "http://nas/a?q#h2"},
        {"", "http://nas/a?q#h", "http://nas/a?q"},
        // Query and fragment: empty and absent differ; encode sets.
        {"http://nas/?", nullptr, "http://nas/?"},
        {"http://nas/#", nullptr, "http://nas/#"},
        {"http://nas/?a b'\"#c d`", nullptr, "http://nas/?a%20b%27%22#c%20d%60"},
        {"foo://nas/?a'b", nullptr, "foo://nas/?a'b"},
        // Non-special URLs: opaque hosts and opaque paths.
        {"mailto:user@example.com", nullptr, "mailto:user@example.com"},
        {"foo://ex%41mple/x", nullptr, "foo://ex%41mple/x"},
        {"foo://b\xC3\xBCro/", nullptr, "foo://b%C3%BCro/"},
        {"foo://a<b/", nullptr, nullptr},
        {"foo://", nullptr, "foo://"},
        {"foo:/.//p", nullptr, "foo:/.//p"},
        {"foo:a b ?q", nullptr, "foo:a b%20?q"},
        {"data:text/plain,x", nullptr, "data:text/plain,x"},
        {"x", "mailto:a@b", nullptr},
        {"#f", "mailto:a@b", "mailto:a@b#f"},
        {"nas/x", nullptr, nullptr},
        // File URLs.
        {"file:///C|/x", nullptr, "file:///C:/x"},
        {"file://localhost/etc", nullptr, "file:///etc"},
        {"file://nas/share", nullptr, "file://nas/share"},
        {"file:c:\\x\\..\\..", nullptr, "file:///c:/"},
        {"x", "file:///C:/a/b", "file:///C:/a/x"},
        {"/x", "file:///C:/a/b", "file:///C:/x"},
    };
    for (const auto& c : cases) {
        auto url = parse_with(c.input, c.base);
        if (c.href == nullptr) {
            EXPECT_FALSE(url) << c.input << " gave " << (url ? url->href() : "");
        } else if (!url) {
            ADD_FAILURE() << c.input << ": " << url_error_text(url.error());
        } else {
            EXPECT_EQ(url->href(), c.href) << c.input;
            // A serialised URL parses back to itself.
            auto again = parse_url(url->href());
            ASSERT_TRUE(again) << url->href();
            EXPECT_EQ(again->href(), c.href);
        }
    }
}

TEST(Url, Getters) {
    auto url = parse_url("HTTPS://us%65r:pa%20ss@[::1]:8443/a/b?x=1#frag");
    ASSERT_TRUE(url);
    EXPECT_EQ(url->protocol(), "https:");
    EXPECT_EQ(url->username(), "us%65r");
    EXPECT_EQ(url->password(), "pa%20ss");
    EXPECT_EQ(url->host(), "[::1]:8443");
    EXPECT_EQ(url->hostname(), "[::1]");
    EXPECT_EQ(url->port(), "8443");
    EXPECT_EQ(url->port_or_default(), 8443);
    EXPECT_EQ(url->pathname(), "/a/b");
    EXPECT_EQ(url->search(), "?x=1");
    EXPECT_EQ(url->hash(), "#frag");
    EXPECT_EQ(url->origin(), "https://[::1]:8443");

    auto plain = parse_url("http://nas/?#");
    ASSERT_TRUE(plain);
    EXPECT_EQ(plain->port(), "");
    EXPECT_EQ(plain->port_or_default(), 80);
    EXPECT_EQ(plain->search(), "");  // empty query reads as no query
    EXPECT_EQ(plain->hash(), "");
    EXPECT_EQ(plain->record().query, std::optional<std::string>(""));
    EXPECT_EQ(plain->record().fragment, std::optional<std::string>(""));
    EXPECT_EQ(parse_url("http://nas/")->record().query, std::nullopt);

    auto opaque = parse_url("mailto:a@b?subject=x");
    ASSERT_TRUE(opaque);
    EXPECT_TRUE(opaque->has_opaque_path());
    EXPECT_EQ(opaque->pathname(), "a@b");
    EXPECT_EQ(opaque->host(), "");
    EXPECT_FALSE(opaque->record().host.has_value());
}

TEST(Url, Origin) {
    const std::pair<const char*, const char*> cases[] = {
        {"http://nas:80/x", "http://nas"},
        {"https://b\xC3\xBCro.example:8443/", "https://xn--bro-hoa.example:8443"},
        {"ws://[::1]/", "ws://[::1]"},
        {"ftp://nas/", "ftp://nas"},
        {"file:///etc", "null"},
        {"foo://nas/", "null"},
        {"blob:https://nas:443/uuid", "https://nas"},
        {"blob:ftp://nas/uuid", "null"},
        {"blob:bad", "null"},
    };
    for (const auto& [input, origin] : cases) {
        auto url = parse_url(input);
        ASSERT_TRUE(url) << input;
        EXPECT_EQ(url->origin(), origin) << input;
    }
}

TEST(Url, InvalidUtf8ReadsAsReplacementCharacter) {
    auto url = parse_url("http://nas/\xFF?\xC3#\xE2\x82");
    ASSERT_TRUE(url);
    EXPECT_EQ(url->href(), "http://nas/%EF%BF%BD?%EF%BF%BD#%EF%BF%BD");
    EXPECT_FALSE(parse_url("http://n\xFFs/"));
}

TEST(Url, ErrorsNameTheCause) {
    EXPECT_EQ(parse_url("nas").error(), UrlError::MissingScheme);
    EXPECT_EQ(parse_url("http://nas:99999").error(), UrlError::PortOutOfRange);
    EXPECT_EQ(parse_url("http://nas:x").error(), UrlError::InvalidPort);
    EXPECT_EQ(parse_url("http://[::1").error(), UrlError::InvalidIpv6);
    EXPECT_EQ(parse_url("http://1.2.3.256").error(), UrlError::InvalidIpv4);
    EXPECT_EQ(parse_url("https://").error(), UrlError::HostMissing);
    EXPECT_EQ(url_error_text(UrlError::InvalidPort), "invalid port");
}

TEST(Url, ArbitraryBytesParseSafelyAndHrefIsStable) {
    // Random bytes biased towards the URL delimiters; under the sanitizers this also checks
    // that no input is read out of bounds.
    static constexpr char kAlphabet[] = ":/\\?#@[]%.2eE0x1fF: \t\n|^`{}<>\"'a\xC3\xBC\xFF\x80\x01";
    std::mt19937 rng(7);
    const char* const prefixes[] = {"http://", "file:", "foo:", "foo://", "", "//", "ws:"};
    auto base = parse_url("http://u:p@nas.lan:81/a/b?q#f");
    ASSERT_TRUE(base);
    int accepted = 0;
    for (int i = 0; i < 20000; ++i) {
        std::string input = prefixes[rng() % std::size(prefixes)];
        const auto length = rng() % 24;
        for (std::uint32_t k = 0; k < length; ++k) {
            input += kAlphabet[rng() % (sizeof kAlphabet - 1)];
        }
        auto url = parse_url(input, i % 2 == 0 ? &*base : nullptr);
        if (!url) continue;
        ++accepted;
        const auto href = url->href();
        auto again = parse_url(href);
        ASSERT_TRUE(again) << "'" << input << "' gave '" << href << "'";
        EXPECT_EQ(again->href(), href) << input;
        EXPECT_EQ(url->href_without_fragment() + (url->record().fragment ? "#" : "") +
                      url->record().fragment.value_or(""),
                  href);
    }
    EXPECT_GT(accepted, 5000);
}

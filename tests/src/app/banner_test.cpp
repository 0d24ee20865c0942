/*
 * Tests the start-up banner and its helpers: the URL lines built from local IPv4 addresses and the
 * bind address, the line naming the discovery sources, the reading of off-values for environment
 * flags, and the choice of release base and line for the update check.
 */
#include "src/app/banner.hpp"

#include <gtest/gtest.h>

#include <vector>

namespace karvo {
namespace {

using boost::asio::ip::address_v4;
using boost::asio::ip::make_address;

// Builds a ListenAddress from text. make_address throws on text it cannot parse, so the cases use
// only valid literals.
ListenAddress bind(const char* address, std::uint16_t port) {
    return {make_address(address), port};
}

TEST(Banner, UrlLines) {
    const std::string head = "KARVO 0.1.0.000065\n\ndata /srv/k\n";
    const std::string tail = "\nDiscovering environment...\n\n";
    struct Case {
        std::vector<address_v4> local;
        ListenAddress bind;
        std::string urls;
    };
    // Each case expects the fixed head and tail around its URL lines. Local addresses appear in
    // the order given, each paired with the bind port, and the bind address itself is ignored when
    // any local address exists.
    const Case cases[] = {
        // Every local address with the bind port, whatever the bind address.
        {{address_v4({10, 0, 0, 5}), address_v4({192, 168, 1, 20})},
         bind("0.0.0.0", 3033),
         "http://10.0.0.5:3033\nhttp://192.168.1.20:3033\n"},
        {{address_v4({10, 0, 0, 5})}, bind("::", 3033), "http://10.0.0.5:3033\n"},
        {{address_v4({10, 0, 0, 5})}, bind("127.0.0.1", 80), "http://10.0.0.5:80\n"},
        // No local address: the bind address only when it is a specific, non-loopback IPv4.
        {{}, bind("127.0.0.1", 8080), ""},
        {{}, bind("127.9.9.9", 8080), ""},
        {{}, bind("0.0.0.0", 8080), ""},
        {{}, bind("192.168.7.7", 8080), "http://192.168.7.7:8080\n"},
        {{}, bind("fe80::1", 8080), ""},
    };
    for (const Case& c : cases) {
        // The bind address is streamed on failure so the failing case can be identified.
        EXPECT_EQ(banner_text("0.1.0.000065", "/srv/k", c.local, c.bind), head + c.urls + tail)
            << c.bind.address.to_string();
    }
}

TEST(Banner, DiscoverLineNamesTheSourcesInOrder) {
    EXPECT_EQ(discover_line(), "discover mdns, ssdp, neighbor, ws-discovery\n");
}

TEST(Banner, EnvFlagOff) {
    // Off-words match without regard to case and after surrounding whitespace is trimmed. "of f",
    // "offf", "n" and the empty string count as on.
    for (const char* off : {"0", "no", "off", "false", " OFF ", "\tFalse\n", "No"}) {
        EXPECT_TRUE(env_flag_off(std::optional<std::string_view>(off))) << off;
    }
    for (const char* on : {"", "1", "yes", "of f", "offf", "n"}) {
        EXPECT_FALSE(env_flag_off(std::optional<std::string_view>(on))) << on;
    }
    EXPECT_FALSE(env_flag_off(std::optional<std::string_view>()));
    // An unset value is not off, and neither is "off" followed by the byte 0xff.
    EXPECT_FALSE(env_flag_off(std::optional<std::string_view>("off\xff")));
}

TEST(Banner, UpdateCheckLine) {
    const std::string fallback = std::string(kDefaultReleaseBase);
    struct Case {
        std::optional<std::string_view> check;
        std::optional<std::string_view> base;
        std::optional<std::string> chosen;
    };
    // A check flag that reads as off gives no base and the line "update check off". Otherwise the
    // base is trimmed of surrounding spaces and trailing slashes. A base that is unset, reduces to
    // nothing or contains byte 0xff falls back to kDefaultReleaseBase.
    const Case cases[] = {
        {" OFF ", "https://r.example", std::nullopt},
        {std::nullopt, "  https://r.example/dl// ", "https://r.example/dl"},
        {"1", "https://r.example", "https://r.example"},
        {std::nullopt, std::nullopt, fallback},
        {std::nullopt, " // ", fallback},
        {std::nullopt, "https://r.example/\xff", fallback},
    };
    for (const Case& c : cases) {
        const UpdateCheckPlan plan = plan_update_check(c.check, c.base);
        EXPECT_EQ(plan.release_base, c.chosen);
        // The line is the chosen base with "/latest/version" appended.
        EXPECT_EQ(plan.line, c.chosen ? "update check " + *c.chosen + "/latest/version\n"
                                      : "update check off\n");
    }
}

}  // namespace
}  // namespace karvo

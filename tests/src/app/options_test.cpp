/*
 * Tests the argument helpers: recognising the version flag, reading an option's value in "--name
 * value" or "--name=value" form, parsing a listen socket address, combining these into start
 * options with defaults, and picking the default data directory from XDG_DATA_HOME and HOME.
 */
#include "src/app/options.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/store/data_dir.hpp"

namespace karvo {
namespace {

using Args = std::vector<std::string>;

TEST(VersionFlag, WholeArgumentsAfterTheProgramName) {
    // The first element is the program name and is skipped. Only a whole argument equal to
    // "--version" or "-V" counts.
    EXPECT_TRUE(has_version_flag(Args{"karvo", "--data", "/x", "--version"}));
    EXPECT_TRUE(has_version_flag(Args{"karvo", "-V"}));
    EXPECT_FALSE(has_version_flag(Args{"--version"}));
    EXPECT_FALSE(has_version_flag(Args{"karvo", "--version=1", "-v", "--VERSION", "-VV"}));
    EXPECT_FALSE(has_version_flag(Args{}));
}

TEST(OptionValue, FirstMatchInEitherFormDecides) {
    struct Case {
        Args args;
        std::optional<std::string> want;
    };
    // The first occurrence that yields a value decides. A bare "--bind=" yields nothing and the
    // search goes on. "--bind" takes the next word even if it looks like another option, but has
    // no value when it comes last. Only the text after the first "=" is the value, so "--bind==x"
    // gives "=x", and names must match exactly.
    const Case cases[] = {
        {{"karvo", "--bind", "1.2.3.4:5"}, "1.2.3.4:5"},
        {{"karvo", "--bind=1.2.3.4:5"}, "1.2.3.4:5"},
        {{"karvo", "--bind=", "--bind", "x"}, "x"},
        {{"karvo", "--bind", "--data"}, "--data"},
        {{"karvo", "--bind"}, std::nullopt},
        {{"karvo", "--bind="}, std::nullopt},
        {{"karvo", "--bind", "a", "--bind", "b"}, "a"},
        {{"karvo", "--bind=a", "--bind", "b"}, "a"},
        {{"karvo", "--bind==x"}, "=x"},
        {{"karvo", "--binder", "x", "--BIND", "y"}, std::nullopt},
        {{"--bind", "x"}, std::nullopt},
        {{"karvo", "--data", "d", "--bind"}, std::nullopt},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(option_value(c.args, "--bind"), c.want) << ::testing::PrintToString(c.args);
    }
}

TEST(ListenAddress, ParsesSocketAddressesOnly) {
    namespace ip = boost::asio::ip;
    struct Case {
        const char* text;
        const char* address;
        std::uint16_t port;
    };
    // IPv6 addresses must be in brackets. IPv4-mapped IPv6 is accepted, and a port with leading
    // zeros is read as decimal, so "080" gives 80.
    const Case good[] = {
        {"127.0.0.1:8080", "127.0.0.1", 8080},
        {"0.0.0.0:0", "0.0.0.0", 0},
        {"[::]:8080", "::", 8080},
        {"[::1]:65535", "::1", 65535},
        {"[::ffff:1.2.3.4]:1", "::ffff:1.2.3.4", 1},
        {"10.0.0.2:080", "10.0.0.2", 80},
    };
    for (const Case& c : good) {
        const auto parsed = parse_listen_address(c.text);
        ASSERT_TRUE(parsed.has_value()) << c.text;
        EXPECT_EQ(parsed->address, ip::make_address(c.address)) << c.text;
        EXPECT_EQ(parsed->port, c.port) << c.text;
    }
    // A numeric zone after % becomes the IPv6 scope id. Named zones such as "%eth0" are rejected.
    const auto zoned = parse_listen_address("[fe80::1%2]:80");
    ASSERT_TRUE(zoned.has_value());
    EXPECT_EQ(zoned->address.to_v6().scope_id(), 2u);

    for (const char* text :
         {"localhost:8080", "8080", "0.0.0.0", ":8080", "1.2.3.4:65536", "1.2.3.4:", "1.2.3.4:-1",
          "01.2.3.4:80", "1.2.3:80", "::1:80", "[::1]", "[::1]:", "[1.2.3.4]:80",
          "[fe80::1%eth0]:80", "[fe80::1%]:80", "[::1]:80 ", " 1.2.3.4:80", "[]:80", "--data"}) {
        EXPECT_EQ(parse_listen_address(text), std::nullopt) << text;
    }
}

TEST(StartOptions, DefaultsAndTheTwoOptionsWalkedApart) {
    const StartOptions options = read_start_options(Args{"karvo", "--bind", "--data", "/srv/k"});
    EXPECT_EQ(options.bind, ListenAddress{});
    EXPECT_EQ(options.bind.address.to_string(), "0.0.0.0");
    EXPECT_EQ(options.bind.port, 3033);
    EXPECT_EQ(options.data_dir, "/srv/k");

    const StartOptions given = read_start_options(Args{
        "karvo", "--data=rel/dir/", "--bind=", "--bind", "10.0.0.2:80", "--bind", "1.1.1.1:1"});
    EXPECT_EQ(given.bind, (ListenAddress{boost::asio::ip::make_address("10.0.0.2"), 80}));
    EXPECT_EQ(given.data_dir.native(), "rel/dir/");

    // An unparsable bind falls back to the default rather than failing. With no --data,
    // core::data_dir() is used.
    EXPECT_EQ(read_start_options(Args{"karvo", "--bind", "localhost:8080"}).bind, ListenAddress{});
    EXPECT_EQ(read_start_options(Args{"karvo"}).data_dir, core::data_dir());
}

TEST(DataDir, XdgThenHomeThenCurrentDirectory) {
    struct Case {
        const char* xdg;
        const char* home;
        const char* want;
    };
    // An empty XDG_DATA_HOME counts as unset. An unset HOME gives "./.local/share/karvo", while an
    // empty HOME gives the relative ".local/share/karvo".
    const Case cases[] = {
        {"/xdg", "/home/u", "/xdg/karvo"},
        {"", "/home/u", "/home/u/.local/share/karvo"},
        {nullptr, "/home/u", "/home/u/.local/share/karvo"},
        {nullptr, nullptr, "./.local/share/karvo"},
        {"", "", ".local/share/karvo"},
    };
    for (const Case& c : cases) {
        auto opt = [](const char* v) { return v ? std::optional<std::string>(v) : std::nullopt; };
        EXPECT_EQ(core::data_dir_from(opt(c.xdg), opt(c.home)).native(), c.want)
            << (c.xdg ? c.xdg : "(unset)") << " " << (c.home ? c.home : "(unset)");
    }
}

}  // namespace
}  // namespace karvo

#include "src/update/package_archive.hpp"

#include <gtest/gtest.h>

#include "tests/src/update/package_builder.hpp"

namespace karvo {
namespace {

using testing::gzip;
using testing::make_tar;
using testing::TarEntry;

TEST(PackageArchive, FindsTheExecutableEntry) {
    struct Case {
        const char* what;
        std::string tar;
        std::optional<std::string> found;
    };
    const std::string body = "#!/bin/sh\necho hi\n";
    const std::vector<Case> cases = {
        {"bare name", make_tar({{.name = "karvo", .data = body}}), body},
        {"in a folder", make_tar({{.name = "release/karvo", .data = body}}), body},
        {"dot folder", make_tar({{.name = "./karvo", .data = body}}), body},
        {"type NUL", make_tar({{.name = "karvo", .data = body, .type = '\0'}}), body},
        {"with a prefix", make_tar({{.name = "karvo", .data = body, .prefix = "a/b"}}), body},
        {"the prefix makes the last part",
         make_tar({{.name = "", .data = body, .prefix = "karvo"}}), std::nullopt},
        {"after other entries",
         make_tar({{.name = "README", .data = std::string(700, 'r')},
                   {.name = "karvo", .data = "", .type = '5'},
                   {.name = "karvo", .data = "link", .type = '2'},
                   {.name = "karvo.sig", .data = "sig"},
                   {.name = "karvo", .data = body}}),
         body},
        {"first of two wins",
         make_tar({{.name = "a/karvo", .data = "one"}, {.name = "b/karvo", .data = "two"}}), "one"},
        {"an empty executable", make_tar({{.name = "karvo", .data = ""}}), ""},
        // 22 is the body's 18 bytes in octal.
        {"size with a plus and spaces",
         make_tar({{.name = "karvo", .data = body, .size_field = " +22 "}}), body},
        {"symbolic link only", make_tar({{.name = "karvo", .data = "x", .type = '2'}}),
         std::nullopt},
        {"signature only", make_tar({{.name = "karvo.sig", .data = "x"}}), std::nullopt},
        {"directory only", make_tar({{.name = "karvo/", .type = '5'}}), std::nullopt},
        {"empty tar", make_tar({}), std::nullopt},
        {"no blocks", "", std::nullopt},
        {"not a whole block", std::string(100, 'x'), std::nullopt},
        {"200 MiB entry first",
         make_tar({{.name = "big", .size_field = "1440000000"}, {.name = "karvo", .data = body}}),
         std::nullopt},
        {"size not octal", make_tar({{.name = "karvo", .data = body, .size_field = "0000000009"}}),
         std::nullopt},
        {"size empty", make_tar({{.name = "karvo", .data = body, .size_field = "  "}}),
         std::nullopt},
        {"a skipped entry with a bad size",
         make_tar({{.name = "x", .size_field = "abc"}, {.name = "karvo", .data = body}}),
         std::nullopt},
        {"data past the end",
         make_tar({{.name = "karvo", .data = body, .size_field = "00000001000"}}, false),
         std::nullopt},
        {"next header past the end",
         make_tar({{.name = "other", .data = std::string(512, 'o')}}, false), std::nullopt},
        {"largest size field",
         make_tar({{.name = "x", .size_field = "77777777777"}, {.name = "karvo", .data = body}}),
         std::nullopt},
    };
    for (const Case& c : cases) {
        const auto entry = find_executable_entry(c.tar);
        if (c.found) {
            ASSERT_TRUE(entry.has_value()) << c.what;
            EXPECT_EQ(*entry, *c.found) << c.what;
        } else {
            EXPECT_FALSE(entry.has_value()) << c.what;
        }
    }
}

TEST(PackageArchive, TheEntryCapCountsEveryEntry) {
    const std::string tar =
        make_tar({{.name = "x", .data = std::string(2000, 'x')}, {.name = "karvo", .data = "run"}});
    EXPECT_FALSE(find_executable_entry(tar, 1999).has_value());
    EXPECT_EQ(find_executable_entry(tar, 2000).value(), "run");
}

TEST(PackageArchive, GunzipReadsMembersWithinTheCap) {
    EXPECT_EQ(gunzip_capped(gzip("abc") + gzip("def")).value(), "abcdef");
    EXPECT_EQ(gunzip_capped(gzip(std::string(1000, 'z')), 10).value(), std::string(10, 'z'));
    EXPECT_FALSE(gunzip_capped("not gzip").has_value());
    const std::string whole = gzip("abcdef");
    EXPECT_FALSE(gunzip_capped(whole.substr(0, whole.size() - 4)).has_value());
    EXPECT_FALSE(gunzip_capped("").has_value());
}

TEST(PackageArchive, UnpacksAPackage) {
    const std::string body = "#!/bin/sh\n";
    EXPECT_EQ(unpack_executable(testing::make_package(body)).value(), body);
    // Less than one block of tar.
    EXPECT_FALSE(unpack_executable(gzip(std::string(511, '\0'))).has_value());
    EXPECT_FALSE(unpack_executable(gzip(make_tar({}))).has_value());
    EXPECT_FALSE(unpack_executable("plain bytes").has_value());
}

}  // namespace
}  // namespace karvo

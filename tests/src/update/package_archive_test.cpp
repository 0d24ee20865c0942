/*
 * Tests the steps that get the executable out of a release package. gunzip_capped inflates one or
 * more concatenated gzip members, up to an output cap. find_executable_entry walks ustar headers
 * block by block and returns the data of the first entry of type '0' or NUL whose last path part,
 * after joining prefix and name, is karvo. unpack_executable chains the two. A malformed or
 * oversized size field, or data running past the end, stops the walk with no result instead of
 * skipping ahead.
 */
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
    // Directories, symbolic links and karvo.sig entries are stepped over on the way to the regular
    // file. A size field may carry leading spaces and a plus sign. The "200 MiB entry first" size,
    // 1440000000 in octal, is 209715200 bytes. Like the 77777777777 maximum and a bad size in an
    // entry that would only be skipped, it ends the search before the later karvo entry is
    // reached.
    const std::vector<Case> cases = {
        {"bare name", make_tar({TarEntry("karvo", body)}), body},
        {"in a folder", make_tar({TarEntry("release/karvo", body)}), body},
        {"dot folder", make_tar({TarEntry("./karvo", body)}), body},
        {"type NUL", make_tar({TarEntry("karvo", body, '\0')}), body},
        {"with a prefix", make_tar({TarEntry("karvo", body).with_prefix("a/b")}), body},
        {"the prefix makes the last part", make_tar({TarEntry("", body).with_prefix("karvo")}),
         std::nullopt},
        {"after other entries",
         make_tar({TarEntry("README", std::string(700, 'r')), TarEntry("karvo", "", '5'),
                   TarEntry("karvo", "link", '2'), TarEntry("karvo.sig", "sig"),
                   TarEntry("karvo", body)}),
         body},
        {"first of two wins", make_tar({TarEntry("a/karvo", "one"), TarEntry("b/karvo", "two")}),
         "one"},
        {"an empty executable", make_tar({TarEntry("karvo", "")}), ""},
        // 22 is the body's 18 bytes in octal.
        {"size with a plus and spaces", make_tar({TarEntry("karvo", body).with_size(" +22 ")}),
         body},
        {"symbolic link only", make_tar({TarEntry("karvo", "x", '2')}), std::nullopt},
        {"signature only", make_tar({TarEntry("karvo.sig", "x")}), std::nullopt},
        {"directory only", make_tar({TarEntry("karvo/", "", '5')}), std::nullopt},
        {"empty tar", make_tar({}), std::nullopt},
        {"no blocks", "", std::nullopt},
        {"not a whole block", std::string(100, 'x'), std::nullopt},
        {"200 MiB entry first",
         make_tar({TarEntry("big").with_size("1440000000"), TarEntry("karvo", body)}),
         std::nullopt},
        {"size not octal", make_tar({TarEntry("karvo", body).with_size("0000000009")}),
         std::nullopt},
        {"size empty", make_tar({TarEntry("karvo", body).with_size("  ")}), std::nullopt},
        {"a skipped entry with a bad size",
         make_tar({TarEntry("x").with_size("abc"), TarEntry("karvo", body)}), std::nullopt},
        {"data past the end", make_tar({TarEntry("karvo", body).with_size("00000002000")}, false),
         std::nullopt},
        {"next header past the end", make_tar({TarEntry("other", std::string(512, 'o'))}, false),
         std::nullopt},
        {"largest size field",
         make_tar({TarEntry("x").with_size("77777777777"), TarEntry("karvo", body)}), std::nullopt},
    };
    // An expected empty string is still a found entry, so presence and content are checked
    // separately.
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

// The second argument caps each entry's size, and the cap applies to skipped entries too. The
// 2000-byte entry "x" is refused at a cap of 1999, although only "run" is wanted, and passes at
// exactly 2000.
TEST(PackageArchive, TheEntryCapCountsEveryEntry) {
    const std::string tar =
        make_tar({TarEntry("x", std::string(2000, 'x')), TarEntry("karvo", "run")});
    EXPECT_FALSE(find_executable_entry(tar, 1999).has_value());
    EXPECT_EQ(find_executable_entry(tar, 2000).value(), "run");
}

// Concatenated members are inflated back to back. Reaching the cap truncates the output rather
// than failing: a cap of 10 over 1000 inflated bytes yields ten of them. A stream missing its last
// four trailer bytes, non-gzip input and empty input all fail.
TEST(PackageArchive, GunzipReadsMembersWithinTheCap) {
    EXPECT_EQ(gunzip_capped(gzip("abc") + gzip("def")).value(), "abcdef");
    EXPECT_EQ(gunzip_capped(gzip(std::string(1000, 'z')), 10).value(), std::string(10, 'z'));
    EXPECT_FALSE(gunzip_capped("not gzip").has_value());
    const std::string whole = gzip("abcdef");
    EXPECT_FALSE(gunzip_capped(whole.substr(0, whole.size() - 4)).has_value());
    EXPECT_FALSE(gunzip_capped("").has_value());
}

// 511 zero bytes are less than one tar block, and an end-only tar has no entries, so both unpack
// to nothing. So does input that is not gzip at all.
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

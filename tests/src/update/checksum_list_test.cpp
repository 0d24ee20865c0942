/*
 * Tests how a release package's file name is built and how its digest is found in a checksum list.
 * listed_digest scans the list line by line and returns the lower-cased 64-digit hex digest of the
 * first line that names the package exactly. The digest is separated from the name by white space
 * and optional stars. Malformed lines are passed over.
 */
#include "src/update/checksum_list.hpp"

#include <gtest/gtest.h>

namespace karvo {
namespace {

// Sixty-four digits is exactly the length listed_digest accepts; the cases build 63- and 65-digit
// variants by trimming or extending it.
const std::string kDigest(64, 'a');
const std::string kUpper = "ABCDEF0123456789ABCDEF0123456789ABCDEF0123456789ABCDEF0123456789";

TEST(ChecksumList, PackageNameCarriesTheArchitecture) {
    EXPECT_EQ(package_name("x86_64"), "linux-x86_64.tar.gz");
}

TEST(ChecksumList, FindsTheLineOfThePackage) {
    struct Case {
        const char* what;
        std::string list;
        std::optional<std::string> digest;
    };
    const std::string name = "linux-x86_64.tar.gz";
    // Two spaces, a space and stars, a tab, and a Unicode ideographic space all separate the
    // digest from the name. Any text after the name, even a single trailing space, rejects the
    // line. CR LF endings are accepted, and an invalid UTF-8 line before the match does not spoil
    // the search.
    const std::vector<Case> cases = {
        {"two spaces", kDigest + "  " + name + "\n", kDigest},
        {"one space and a star", kDigest + " *" + name + "\n", kDigest},
        {"several stars", kDigest + " **" + name, kDigest},
        {"upper-case digits", kUpper + "  " + name + "\n",
         "abcdef0123456789abcdef0123456789abcdef0123456789abcdef0123456789"},
        {"CR LF line ends", "x  y\r\n" + kDigest + "  " + name + "\r\n", kDigest},
        {"tab", kDigest + "\t" + name, kDigest},
        {"63 digits", kDigest.substr(1) + "  " + name + "\n", std::nullopt},
        {"65 digits", kDigest + "a  " + name + "\n", std::nullopt},
        {"not hex", std::string(64, 'g') + "  " + name + "\n", std::nullopt},
        {"extra text after the name", kDigest + "  " + name + " extra\n", std::nullopt},
        {"trailing space", kDigest + "  " + name + " \n", std::nullopt},
        {"another architecture only", kDigest + "  linux-aarch64.tar.gz\n", std::nullopt},
        {"no white space", kDigest + name + "\n", std::nullopt},
        {"empty", "", std::nullopt},
        {"first match wins",
         std::string(64, 'b') + "  " + name + "\n" + kDigest + "  " + name + "\n",
         std::string(64, 'b')},
        {"Unicode white space splits", kDigest + "\u3000" + name, kDigest},
        {"invalid UTF-8 elsewhere", "\xff\xfe  junk\n" + kDigest + "  " + name, kDigest},
    };
    // The case label is streamed into the failure message, so a failing row names itself.
    for (const Case& c : cases) {
        EXPECT_EQ(listed_digest(c.list, name), c.digest) << c.what;
    }
}

}  // namespace
}  // namespace karvo

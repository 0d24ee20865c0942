/*
 * Checks the UTF-8 helpers: trimming by the Unicode White_Space property, full lowercase mapping,
 * validation, repair and counting of scalar values. The cases fix how malformed bytes are treated.
 * Trimming treats them as non-blank and leaves them in place, and lowercasing turns a bad byte
 * into U+FFFD. Repair puts one U+FFFD in place of each maximal invalid subpart, so a broken input
 * counts as many scalars as its repaired form holds.
 */
#include "core/base/unicode.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace karvo::core;

TEST(Unicode, TrimsWhiteSpaceOnly) {
    struct Case {
        std::string in;
        std::string out;
    };
    const std::vector<Case> cases = {
        {" \t\n\v\f\r nas \r\n", "nas"},
        {"\u00A0\u3000\u2028nas\u0085\u202F\u205F\u1680\u2009", "nas"},
        {"\u200Bnas\u200B", "\u200Bnas\u200B"},  // zero width space is not White_Space
        {"a b", "a b"},
        {"\u3000", ""},
        {"", ""},
        {"\xC2 x \xA0", "\xC2 x \xA0"},  // broken sequences are not blanks
        {" \xE3\x80 ", "\xE3\x80"},
        {"\xFF \u00E9 ", "\xFF \u00E9"},
    };
    for (const auto& c : cases) EXPECT_EQ(trim_white_space(c.in), c.out) << c.in;
}

TEST(Unicode, LowerCasesWholeUnicode) {
    EXPECT_EQ(unicode_lowercase("_HTTP._Tcp.LOCAL@[]`{}~"), "_http._tcp.local@[]`{}~");
    EXPECT_EQ(unicode_lowercase(""), "");
    EXPECT_EQ(unicode_lowercase("NAS Büro ÄÖÜ"), "nas büro äöü");
    // The last sigma of a word lowercases to the final form.
    EXPECT_EQ(unicode_lowercase("ΟΔΟΣ"), "οδος");  // final sigma
    EXPECT_EQ(unicode_lowercase("İ"), "i\u0307");  // one character becomes two
    EXPECT_EQ(unicode_lowercase("ＡＢ"), "ａｂ");
    // A byte that cannot start a sequence becomes U+FFFD in the lowercase output.
    EXPECT_EQ(unicode_lowercase("A\xFF"), "a\uFFFD");
    EXPECT_EQ(unicode_lowercase(""), "");
}

TEST(Unicode, ValidatesCountsAndRepairs) {
    struct Case {
        std::string in;
        bool valid;
        std::string repaired;
        std::size_t scalars;
    };
    const std::vector<Case> cases = {
        {"abc", true, "abc", 3},
        {"名字\U0001F600", true, "名字\U0001F600", 3},
        {"\xC3", false, "\uFFFD", 1},
        {"a\xC3(", false, "a\uFFFD(", 3},
        {"\xE2\x82", false, "\uFFFD", 1},  // truncated: one maximal subpart
        {"\xF0\x9F\x98", false, "\uFFFD", 1},
        {"\xC0\xAF", false, "\uFFFD\uFFFD", 2},                      // overlong
        {"\xED\xA0\x80", false, "\uFFFD\uFFFD\uFFFD", 3},            // surrogate
        {"\xF4\x90\x80\x80", false, "\uFFFD\uFFFD\uFFFD\uFFFD", 4},  // above U+10FFFF
        {"\x80x", false, "\uFFFDx", 2},
        {std::string("a\0b", 3), true, std::string("a\0b", 3), 3},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(is_valid_utf8(c.in), c.valid) << c.in;
        EXPECT_EQ(to_valid_utf8(c.in), c.repaired) << c.in;
        EXPECT_EQ(count_scalar_values(c.in), c.scalars) << c.in;
    }
    EXPECT_TRUE(is_white_space(U'\u00A0'));
    EXPECT_FALSE(is_white_space(U'x'));
    // 0x110000 lies beyond the Unicode range and is not White_Space.
    EXPECT_FALSE(is_white_space(static_cast<char32_t>(0x110000)));
}

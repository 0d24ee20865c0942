/*
 * Checks read_utf8_file, which returns a whole file's text or nullopt for invalid UTF-8, a folder
 * or a missing path. The shared is_valid_utf8, trim_white_space and first_word helpers are tested
 * alongside it. The 10000-byte file confirms a read is not cut short at a small buffer size.
 */
#include "src/platform/text_file.hpp"

#include <gtest/gtest.h>

#include "core/base/unicode.hpp"
#include "tests/support/temp_dir.hpp"

namespace karvo {
namespace {

using core::is_valid_utf8;
using core::trim_white_space;

TEST(TextFile, ReadsWholeUtf8FilesOnly) {
    const testing::TempDir dir;
    const std::string long_text(10000, 'x');
    EXPECT_EQ(read_utf8_file(dir.write("long", long_text)), long_text);
    EXPECT_EQ(read_utf8_file(dir.write("empty", "")), "");
    EXPECT_EQ(read_utf8_file(dir.write("bad", "ok\xc3")), std::nullopt);
    EXPECT_EQ(read_utf8_file(dir.path()), std::nullopt) << "a folder";
    EXPECT_EQ(read_utf8_file(dir.path() / "missing"), std::nullopt);
}

TEST(TextFile, Utf8Validity) {
    EXPECT_TRUE(is_valid_utf8("plain \xe4\xb8\xad \xf0\x9f\x98\x80"));
    // Each sequence must be rejected, including the last, which holds only the first two bytes of
    // a character that is accepted whole in the valid string above.
    for (const char* bad : {"\xff", "\xc0\xaf", "\xed\xa0\x80", "\xf4\x90\x80\x80", "\xe4\xb8"}) {
        EXPECT_FALSE(is_valid_utf8(bad)) << bad;
    }
}

TEST(TextFile, TrimsUnicodeWhiteSpaceAndFindsTheFirstWord) {
    struct Case {
        const char* text;
        const char* trimmed;
        const char* word;
    };
    const Case cases[] = {
        {" \t\r\n a b \n", "a b", "a"},
        {"\u3000\u00a0\u0085x\u2029\u200a", "x", "x"},
        {"\u200bx\u200b", "\u200bx\u200b", "\u200bx\u200b"},  // zero width space is not White_Space
        {"  ", "", ""},
        {"", "", ""},
        {"a\u2003b", "a\u2003b", "a"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(trim_white_space(c.text), c.trimmed) << c.text;
        EXPECT_EQ(first_word(c.text), c.word) << c.text;
    }
}

}  // namespace
}  // namespace karvo

/*
 * Checks the grammar parse_version accepts, its ordering and equality, and the part-count rule of
 * is_development_build, through tables of texts.
 */
#include "src/update/version.hpp"

#include <gtest/gtest.h>

namespace karvo {
namespace {

TEST(ParseVersion, AcceptsThreeOrFourParts) {
    struct Case {
        const char* text;
        Version want;
    };
    // The first three parts are decimal with leading zeros allowed and at most nine digits; the
    // fourth is hex of up to six digits in either case. A missing fourth part is 0, so 000065
    // reads as 0x65.
    const Case cases[] = {
        {"0.1.0.000065", {0, 1, 0, 0x65}}, {"1.2.3", {1, 2, 3, 0}},
        {"001.02.3.0", {1, 2, 3, 0}},      {"1.2.3.FF", {1, 2, 3, 0xff}},
        {"1.2.3.ff", {1, 2, 3, 0xff}},     {"999999999.0.0.ffffff", {999999999, 0, 0, 0xffffff}},
    };
    for (const Case& c : cases) EXPECT_EQ(parse_version(c.text), c.want) << c.text;
}

TEST(ParseVersion, RefusesEverythingElse) {
    // Refused: wrong part counts, empty parts, signs, prefixes or spaces, a seven-digit fourth
    // part, a ten-digit decimal part and hex letters outside the fourth part.
    for (const char* text :
         {"", "1.2", "1.2.3.4.5", "1..3.4", "+1.2.3", "1.2.3.1234567", "1.2.3.g", "1.2.3.",
          ".1.2.3", "1000000000.0.0", "v1.2.3", " 1.2.3", "1.2.-3", "1.2.3.+f", "1.2.a.4"}) {
        EXPECT_EQ(parse_version(text), std::nullopt) << text;
    }
}

TEST(ParseVersion, OrdersFieldByField) {
    struct Case {
        const char* lower;
        const char* higher;
    };
    const Case cases[] = {
        {"0.1.0.000065", "0.1.0.000066"},
        {"0.1.9.ffffff", "0.2.0.000001"},
        {"1.2.3.f", "1.2.3.10"},
        {"0.1.0.000065", "0.2.0"},
        {"9.9.9", "10.0.0"},
        {"1.2.3", "1.2.3.1"},
    };
    for (const Case& c : cases) {
        EXPECT_LT(*parse_version(c.lower), *parse_version(c.higher)) << c.lower << " " << c.higher;
    }
    EXPECT_EQ(parse_version("1.2.3"), parse_version("1.2.3.0"));
    EXPECT_EQ(parse_version("1.2.3.FF"), parse_version("1.2.3.ff"));
}

TEST(DevelopmentBuild, IsAnyTextWithoutExactlyFourParts) {
    EXPECT_FALSE(is_development_build());
    EXPECT_FALSE(is_development_build("0.1.0.000065"));
    // Only the part count matters: a.b.c.d is not a development build even though it does not
    // parse.
    EXPECT_FALSE(is_development_build("a.b.c.d"));
    for (const char* text : {"0.1.0", "0.1.0-dev", "", "1.2.3.4.5"}) {
        EXPECT_TRUE(is_development_build(text)) << text;
    }
}

}  // namespace
}  // namespace karvo

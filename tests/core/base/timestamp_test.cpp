/*
 * Checks timestamp formatting, RFC 3339 parsing and saturating arithmetic. time_text drops the
 * nanoseconds, signs years outside four digits, and prints a nanosecond count of one billion as
 * second 60. parse_rfc3339 returns an expected-style result whose error is text; rfc3339_text
 * prints fractions in groups of three digits and gives every time in UTC.
 */
#include "core/base/timestamp.hpp"

#include <gtest/gtest.h>

using namespace karvo::core;

TEST(Timestamp, TimeTextTruncatesAndSigns) {
    EXPECT_EQ(time_text(Timestamp{0, 0}), "1970-01-01T00:00:00Z");
    EXPECT_EQ(time_text(Timestamp{1709622489, 999'999'999}), "2024-03-05T07:08:09Z");
    EXPECT_EQ(time_text(kMaxStoredTime), "9999-12-31T23:59:59Z");
    // One second past kMaxStoredTime rolls into a five-digit year, which time_text writes with a
    // leading plus.
    EXPECT_EQ(time_text(kMaxStoredTime.plus_seconds(1)), "+10000-01-01T00:00:00Z");
    EXPECT_EQ(time_text(Timestamp{-62167219200, 0}), "0000-01-01T00:00:00Z");
    // One second before year zero becomes a negative year.
    EXPECT_EQ(time_text(Timestamp{-62167219201, 0}), "-0001-12-31T23:59:59Z");
    // A nanosecond field of exactly one billion marks a leap second and prints as second 60.
    EXPECT_EQ(time_text(Timestamp{1483228799, 1'000'000'000}), "2016-12-31T23:59:60Z");
}

TEST(Timestamp, Rfc3339RoundTrip) {
    struct Case {
        const char* in;
        const char* out;
    };
    // A lowercase t and z are accepted. A fraction of .5 prints as three digits, six digits are
    // kept, and ten are cut to nine. Offsets are subtracted: 09:08 at +02:00 and 23:38 on the day
    // before at -07:30 both give 07:08 UTC.
    const Case cases[] = {
        {"2024-03-05T07:08:09Z", "2024-03-05T07:08:09Z"},
        {"2024-03-05t07:08:09.5z", "2024-03-05T07:08:09.500Z"},
        {"2024-03-05T07:08:09.123456Z", "2024-03-05T07:08:09.123456Z"},
        {"2024-03-05T07:08:09.1234567891Z", "2024-03-05T07:08:09.123456789Z"},
        {"2024-03-05T09:08:09+02:00", "2024-03-05T07:08:09Z"},
        {"2024-03-04T23:38:09-07:30", "2024-03-05T07:08:09Z"},
        {"2016-12-31T23:59:60Z", "2016-12-31T23:59:60Z"},
        {"9999-12-31T23:59:59Z", "9999-12-31T23:59:59Z"},
        {"0000-01-01T00:00:00Z", "0000-01-01T00:00:00Z"},
    };
    for (const auto& c : cases) {
        auto t = parse_rfc3339(c.in);
        ASSERT_TRUE(t) << c.in << ": " << t.error();
        EXPECT_EQ(rfc3339_text(*t), c.out) << c.in;
    }
    // These are rejected: an empty string, a date only, a day the month lacks, hour 24, a missing
    // zone, an empty fraction, a trailing space, and an offset without a colon.
    for (const char* bad :
         {"", "2024-03-05", "2024-02-30T00:00:00Z", "2024-03-05T24:00:00Z", "2024-03-05T07:08:09",
          "2024-03-05T07:08:09.Z", "2024-03-05T07:08:09Z ", "2024-03-05T07:08:09+0200"}) {
        EXPECT_FALSE(parse_rfc3339(bad)) << bad;
    }
}

TEST(Timestamp, SaturatingArithmetic) {
    // One below the maximum, so adding 10 seconds would overflow; plus_seconds stops at INT64_MAX
    // instead.
    const Timestamp big{INT64_MAX - 1, 0};
    EXPECT_EQ(big.plus_seconds(10).seconds, INT64_MAX);
    EXPECT_EQ((Timestamp{INT64_MIN + 1, 0}.plus_seconds(-10).seconds), INT64_MIN);
    // clamp_for_store caps an out-of-range time at kMaxStoredTime.
    EXPECT_EQ(clamp_for_store(big), kMaxStoredTime);
}

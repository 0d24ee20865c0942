/*
 * Tests the text form of stored timestamps. stored_time_text writes UTC whole seconds as
 * YYYY-MM-DDTHH:MM:SSZ, clamped to the four-digit years. read_stored_time parses RFC 3339 text
 * with any offset, a T, t or space separator, and fractional seconds. Failures are reported as
 * "time <text>: <reason>".
 */
#include "core/store/stored_time.hpp"

#include <gtest/gtest.h>

namespace karvo::core {
namespace {

TEST(StoredTime, WrittenInWholeSecondsWithinTheFourDigitYears) {
    struct Case {
        Timestamp t;
        const char* text;
    };
    for (const auto& c : {
             // Nanoseconds are dropped, not rounded: .999999999 still writes second 09.
             Case{{1709622489, 999999999}, "2024-03-05T07:08:09Z"},
             Case{{0, 0}, "1970-01-01T00:00:00Z"},
             Case{{1483228799, 1000000000}, "2016-12-31T23:59:60Z"},
             Case{kMaxStoredTime, "9999-12-31T23:59:59Z"},
             Case{{400000000000, 5}, "9999-12-31T23:59:59Z"},
             Case{{-70000000000, 0}, "0000-01-01T00:00:00Z"},
         }) {
        EXPECT_EQ(stored_time_text(c.t), c.text);
        auto back = read_stored_time(c.text);
        ASSERT_TRUE(back) << back.error();
        // The check compares text, since the written form drops nanoseconds and clamps, so the
        // instant read back need not equal the input.
        EXPECT_EQ(stored_time_text(*back), c.text);
    }
}

TEST(StoredTime, ReadsAnyOffsetAndSeparator) {
    const Timestamp expected{1709622489, 500000000};
    // +01:00 and -07:30 shift to the same UTC instant, and .5 and .500 are both half a second.
    for (const char* text : {"2024-03-05T07:08:09.5Z", "2024-03-05t07:08:09.500z",
                             "2024-03-05 08:08:09.5+01:00", "2024-03-04T23:38:09.5-07:30"}) {
        auto t = read_stored_time(text);
        ASSERT_TRUE(t) << text << ": " << t.error();
        EXPECT_EQ(*t, expected) << text;
    }
}

TEST(StoredTime, NamesWhyATextIsNoTime) {
    struct Case {
        const char* text;
        const char* reason;
    };
    for (const auto& c : {
             Case{"", "premature end of input"},
             Case{"2024-03-05T07:08", "premature end of input"},
             Case{"2024-03-05T07:08:09", "premature end of input"},
             Case{"2024-03-05T07:08:09.", "premature end of input"},
             Case{"2024-03-05T07:08:09+01", "premature end of input"},
             Case{"2024/03/05T07:08:09Z", "input contains invalid characters"},
             Case{"2024-03-05_07:08:09Z", "input contains invalid characters"},
             Case{"2024-03-05T07:08:09.Z", "input contains invalid characters"},
             Case{"2024-03-05T07:08:09 Z", "input contains invalid characters"},
             Case{"+2024-03-05T07:08:09Z", "input contains invalid characters"},
             Case{"2024-03-05T07:08:09ZZ", "trailing input"},
             Case{"2024-03-05T07:08:09+01:00 ", "trailing input"},
             Case{"2024-13-05T07:08:09Z", "input is out of range"},
             Case{"2024-03-32T07:08:09Z", "input is out of range"},
             Case{"2024-03-05T24:00:00Z", "input is out of range"},
             Case{"2024-03-05T07:08:61Z", "input is out of range"},
             Case{"2024-03-05T07:08:09+24:00", "input is out of range"},
             Case{"2023-02-29T00:00:00Z", "no possible date and time matching input"},
             Case{"2024-04-31T00:00:00Z", "no possible date and time matching input"},
         }) {
        auto t = read_stored_time(c.text);
        ASSERT_FALSE(t) << c.text;
        EXPECT_EQ(t.error(), std::string("time ") + c.text + ": " + c.reason);
    }
    // The same day in a leap year is accepted, so the 2023 case fails on the calendar rather than
    // on the format.
    EXPECT_TRUE(read_stored_time("2024-02-29T00:00:00Z"));
}

}  // namespace
}  // namespace karvo::core

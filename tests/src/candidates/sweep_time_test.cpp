#include "src/candidates/sweep_time.hpp"

#include <gtest/gtest.h>

using namespace karvo;

namespace {

core::Timestamp utc(const char* text) {
    return *core::parse_rfc3339(text);
}

// A zone at +01:00 that moves to +02:00 at 2026-03-29T01:00:00Z (02:00 local is skipped) and
// back at 2026-10-25T01:00:00Z (02:00 to 03:00 local happens twice).
std::int32_t fake_zone(std::int64_t utc_seconds) {
    const std::int64_t spring = utc("2026-03-29T01:00:00Z").seconds;
    const std::int64_t autumn = utc("2026-10-25T01:00:00Z").seconds;
    return utc_seconds >= spring && utc_seconds < autumn ? 7200 : 3600;
}

core::SweepPlan sweep_plan(const char* at, bool enabled = true) {
    core::SweepPlan p;
    p.enabled = enabled;
    p.at = at;
    return p;
}

TEST(SweepTime, ParseTable) {
    const std::pair<const char*, std::optional<std::uint32_t>> cases[] = {
        {"00:00", 0},
        {"23:59", 23 * 3600 + 59 * 60},
        {"+7:30", 7 * 3600 + 30 * 60},
        {"07:+5", 7 * 3600 + 5 * 60},
        {"24:00", std::nullopt},
        {"7:30", std::nullopt},
        {"07:3", std::nullopt},
        {"07:60", std::nullopt},
        {"07-30", std::nullopt},
        {"-7:30", std::nullopt},
        {"7+:30", std::nullopt},
        {"07:30 ", std::nullopt},
    };
    for (const auto& [text, expected] : cases) EXPECT_EQ(parse_sweep_time(text), expected) << text;
}

TEST(SweepTime, NextTimeTable) {
    const ZoneOffset zone = fake_zone;
    struct Case {
        const char* at;
        const char* now;
        const char* expected;  // UTC
    };
    const Case cases[] = {
        // 23:30 local, plan 00:00: midnight of the next day.
        {"00:00", "2026-01-10T22:30:00Z", "2026-01-10T23:00:00Z"},
        // Exactly at 00:00 local: the next day's.
        {"00:00", "2026-01-10T23:00:00Z", "2026-01-11T23:00:00Z"},
        // 02:30 does not exist on the spring day: the day after.
        {"02:30", "2026-03-28T23:30:00Z", "2026-03-30T00:30:00Z"},
        // 02:30 happens twice in autumn: the earlier instant.
        {"02:30", "2026-10-24T23:00:00Z", "2026-10-25T00:30:00Z"},
        // After the earlier one has passed, the repeat is not taken: the next day's.
        {"02:30", "2026-10-25T00:45:00Z", "2026-10-26T01:30:00Z"},
    };
    for (const Case& c : cases) {
        const auto got = next_sweep_time(sweep_plan(c.at), utc(c.now), zone);
        ASSERT_TRUE(got) << c.now;
        EXPECT_EQ(core::time_text(*got), c.expected) << c.at << " " << c.now;
    }
    EXPECT_FALSE(next_sweep_time(sweep_plan("00:00", false), utc("2026-01-10T22:30:00Z"), zone));
    EXPECT_FALSE(next_sweep_time(sweep_plan("24:00"), utc("2026-01-10T22:30:00Z"), zone));
}

TEST(SweepTime, NowPlusADayWhenNoDayFits) {
    // A zone that skips 01:00-02:00 local every day.
    const ZoneOffset odd = [](std::int64_t utc_seconds) -> std::int32_t {
        const std::int64_t in_day = ((utc_seconds % 86400) + 86400) % 86400;
        return in_day < 3600 ? 0 : 3600;
    };
    const core::Timestamp now = utc("2026-01-10T12:00:00Z");
    const auto got = next_sweep_time(sweep_plan("01:30"), now, odd);
    ASSERT_TRUE(got);
    EXPECT_EQ(*got, now.plus_seconds(86400));
}

TEST(SweepTime, LocalText) {
    EXPECT_EQ(local_time_text(utc("2026-06-01T22:00:00Z"), fake_zone), "2026-06-02T00:00:00+02:00");
    const ZoneOffset west = [](std::int64_t) { return -(5 * 3600 + 30 * 60); };
    EXPECT_EQ(local_time_text(utc("2026-06-01T22:00:00.5Z"), west),
              "2026-06-01T16:30:00.500-05:30");
}

}  // namespace

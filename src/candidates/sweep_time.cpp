/*
 * Works out when the next daily sweep runs, from an "HH:MM" plan time, the current instant and a
 * function that gives the zone's offset at any UTC instant. parse_sweep_time turns the text into
 * seconds after local midnight. next_sweep_time moves now into local seconds and finds the local
 * day number. For each of three days, resolve_local maps that day's wall-clock sweep time back to
 * a UTC instant. system_zone_offset supplies the offset function from localtime_r, and
 * local_time_text prints an instant as local time with its offset.
 */
#include "src/candidates/sweep_time.hpp"

#include <fmt/format.h>

#include <ctime>
#include <set>

namespace karvo {
namespace {

constexpr std::int64_t kDay = 86400;

// Exactly two characters: two digits, or '+' and one digit. For example "07" gives 7 and "+5"
// gives 5, while "7" and "5+" give none.
std::optional<unsigned> two_digit_number(std::string_view part) {
    if (part.size() != 2) return std::nullopt;
    const auto digit = [](char c) { return c >= '0' && c <= '9'; };
    if (part[0] == '+') {
        if (!digit(part[1])) return std::nullopt;
        return static_cast<unsigned>(part[1] - '0');
    }
    if (!digit(part[0]) || !digit(part[1])) return std::nullopt;
    return static_cast<unsigned>((part[0] - '0') * 10 + (part[1] - '0'));
}

// Rounds toward negative infinity instead of toward zero, so local seconds before 1970 fall on the
// right day. For example a = -1 and b = 86400 give q = 0 with a nonzero remainder and mixed signs,
// so the result is -1.
std::int64_t floor_div(std::int64_t a, std::int64_t b) {
    const std::int64_t q = a / b;
    return (a % b != 0 && (a < 0) != (b < 0)) ? q - 1 : q;
}

// The earliest instant whose local time is `local` (local seconds counted like UTC ones), or
// none when the zone skips it.
std::optional<std::int64_t> resolve_local(std::int64_t local, const ZoneOffset& zone) {
    // Takes the offsets in force a day before, at and a day after the local time, so a change of
    // offset near it is seen; the set drops duplicates. A candidate instant is kept only if the
    // zone gives that same offset at it. For example local 36000 with offset 3600 gives instant
    // 32400, which is kept when zone(32400) is 3600. A skipped time has no candidate that agrees,
    // and a repeated time has two, of which the earlier wins.
    std::set<std::int32_t> offsets{zone(local - kDay), zone(local), zone(local + kDay)};
    std::optional<std::int64_t> best;
    for (const std::int32_t offset : offsets) {
        const std::int64_t instant = local - offset;
        if (zone(instant) != offset) continue;
        if (!best || instant < *best) best = instant;
    }
    return best;
}

}  // namespace

ZoneOffset system_zone_offset() {
    return [](std::int64_t utc_seconds) -> std::int32_t {
        const std::time_t t = static_cast<std::time_t>(utc_seconds);
        std::tm local{};
        // If localtime_r fails, the offset is 0 and the time is treated as UTC.
        if (::localtime_r(&t, &local) == nullptr) return 0;
        return static_cast<std::int32_t>(local.tm_gmtoff);
    };
}

std::optional<std::uint32_t> parse_sweep_time(std::string_view text) {
    // For example "07:30" gives 7 * 3600 + 30 * 60 = 27000.
    if (text.size() != 5 || text[2] != ':') return std::nullopt;
    const auto hours = two_digit_number(text.substr(0, 2));
    const auto minutes = two_digit_number(text.substr(3, 2));
    if (!hours || !minutes || *hours > 23 || *minutes > 59) return std::nullopt;
    return *hours * 3600 + *minutes * 60;
}

std::optional<core::Timestamp> next_sweep_time(const core::SweepPlan& plan,
                                               const core::Timestamp& now, const ZoneOffset& zone) {
    if (!plan.enabled) return std::nullopt;
    const auto at = parse_sweep_time(plan.at);
    if (!at) return std::nullopt;
    // Adding the offset counts local seconds as if they were UTC ones, so dividing by a day gives
    // the local day number.
    const std::int64_t local_now = now.seconds + zone(now.seconds);
    const std::int64_t today = floor_div(local_now, kDay);
    // The comparison is strict, so a sweep time equal to now moves on to a later day. For example,
    // with at = 27000 and local now already at 30000 into today, today's instant is passed over
    // and tomorrow's is returned.
    for (std::int64_t day = today; day < today + 3; ++day) {
        const auto instant = resolve_local(day * kDay + *at, zone);
        if (instant && core::Timestamp::from_seconds(*instant) > now) {
            return core::Timestamp::from_seconds(*instant);
        }
    }
    return now.plus_seconds(kDay);
}

std::string local_time_text(const core::Timestamp& t, const ZoneOffset& zone) {
    const std::int32_t offset = zone(t.seconds);
    // Shifts the instant by the offset and formats it as UTC, then swaps the trailing 'Z' for the
    // offset. For example an offset of 19800 gives 5 hours and 30 minutes, so "+05:30"; -18000
    // gives "-05:00".
    std::string text = core::rfc3339_text(t.plus_seconds(offset));
    if (!text.empty() && text.back() == 'Z') text.pop_back();
    const std::int32_t magnitude = offset < 0 ? -offset : offset;
    text += fmt::format("{}{:02}:{:02}", offset < 0 ? '-' : '+', magnitude / 3600,
                        (magnitude / 60) % 60);
    return text;
}

}  // namespace karvo

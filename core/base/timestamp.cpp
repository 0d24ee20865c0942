/*
 * Converts between Timestamp instants, proleptic Gregorian civil fields and RFC 3339 text.
 * to_civil and from_civil are inverse day-count conversions built on floor division, so instants
 * before 1970 land on the right day. The text writers format to_civil's fields, while
 * parse_rfc3339 fills a CivilTime, lets from_civil validate it and then removes the offset. A leap
 * second travels as second 59 with nanos raised by one billion; from_civil creates that form and
 * to_civil turns it back into second 60.
 */
#include "core/base/timestamp.hpp"

#include <chrono>
#include <cstdio>
#include <limits>

namespace karvo::core {
namespace {

constexpr std::int64_t kDay = 86400;
constexpr std::uint32_t kBillion = 1'000'000'000;

// Overflow can only happen when both operands share a sign, so the sign of b tells which end to
// clamp to.
std::int64_t sat_add(std::int64_t a, std::int64_t b) {
    std::int64_t r = 0;
    if (__builtin_add_overflow(a, b, &r)) {
        return b > 0 ? std::numeric_limits<std::int64_t>::max()
                     : std::numeric_limits<std::int64_t>::min();
    }
    return r;
}

// Rounds toward negative infinity, unlike `/`: floor_div(-1, 86400) is -1 where -1 / 86400 is 0,
// so a negative second count falls on the previous day with a non-negative remainder.
std::int64_t floor_div(std::int64_t a, std::int64_t b) {
    std::int64_t q = a / b;
    if ((a % b != 0) && ((a < 0) != (b < 0))) --q;
    return q;
}

bool is_leap(std::int64_t y) {
    return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
}

// m must be 1..12, since kDays is indexed by m - 1 without a check.
unsigned days_in_month(std::int64_t y, unsigned m) {
    static constexpr unsigned kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return m == 2 && is_leap(y) ? 29 : kDays[m - 1];
}

// Years 0..9999 are written by hand as exactly four digits; others go through %+05lld, which
// always prints the sign and pads to at least four digits: -5 becomes "-0005" and 10000 becomes
// "+10000".
void append_year(std::string& out, std::int64_t year) {
    char buf[32];
    if (year >= 0 && year <= 9999) {
        const auto y = static_cast<unsigned>(year);
        const char digits[] = {
            static_cast<char>('0' + y / 1000), static_cast<char>('0' + y / 100 % 10),
            static_cast<char>('0' + y / 10 % 10), static_cast<char>('0' + y % 10)};
        out.append(digits, sizeof digits);
        return;
    } else {
        std::snprintf(buf, sizeof buf, "%+05lld", static_cast<long long>(year));
    }
    out.append(buf);
}

// Date and time to whole seconds with no zone suffix; callers append any fraction and the "Z".
std::string whole_seconds_text(const CivilTime& c) {
    std::string out;
    out.reserve(20);
    append_year(out, c.year);
    // Each field is below 100, so two digits always hold it.
    const auto two = [&out](char separator, unsigned v) {
        const char digits[] = {separator, static_cast<char>('0' + v / 10 % 10),
                               static_cast<char>('0' + v % 10)};
        out.append(digits, sizeof digits);
    };
    two('-', c.month);
    two('-', c.day);
    two('T', c.hour);
    two(':', c.minute);
    two(':', c.second);
    return out;
}

}  // namespace

Timestamp Timestamp::now() {
    const auto since = std::chrono::system_clock::now().time_since_epoch();
    const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(since).count();
    // Splitting with floor_div keeps nanos in 0..999999999 before 1970: ns = -1 gives seconds -1
    // and nanos 999999999.
    return Timestamp{floor_div(ns, kBillion),
                     static_cast<std::uint32_t>(ns - floor_div(ns, kBillion) * kBillion)};
}

Timestamp Timestamp::plus_seconds(std::int64_t delta) const {
    return Timestamp{sat_add(seconds, delta), nanos};
}

std::int64_t Timestamp::seconds_since(const Timestamp& earlier) const {
    std::int64_t r = 0;
    // The difference can only overflow when the operands have opposite signs, and then the larger
    // one decides which end to clamp to.
    if (__builtin_sub_overflow(seconds, earlier.seconds, &r)) {
        return seconds > earlier.seconds ? std::numeric_limits<std::int64_t>::max()
                                         : std::numeric_limits<std::int64_t>::min();
    }
    return r;
}

// Counts in years that start in March, so the leap day comes last and every 400-year era has
// 146097 days; January and February belong to the previous year, hence the decrement. The constant
// moves the origin to 1970-01-01: there y = 1969, era = 4, yoe = 369, doy = 306, doe = 135080, and
// 4 * 146097 + 135080 - 719468 = 0.
std::int64_t days_from_civil(std::int64_t y, unsigned m, unsigned d) {
    y -= m <= 2 ? 1 : 0;
    const std::int64_t era = floor_div(y, 400);
    const auto yoe = static_cast<unsigned>(y - era * 400);
    const unsigned doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + static_cast<std::int64_t>(doe) - 719468;
}

CivilTime to_civil(const Timestamp& t) {
    // Floor division splits the seconds into a day number and 0..86399 seconds within that day,
    // also before 1970.
    const std::int64_t days = floor_div(t.seconds, kDay);
    const std::int64_t secs = t.seconds - days * kDay;
    // Reverses days_from_civil: z counts days from the March-based origin, yoe comes from doe
    // after discounting leap days at the 4-, 100- and 400-year steps, and mp is the month counted
    // from March.
    const std::int64_t z = days + 719468;
    const std::int64_t era = floor_div(z, 146097);
    const auto doe = static_cast<unsigned>(z - era * 146097);
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const unsigned mp = (5 * doy + 2) / 153;
    CivilTime c;
    c.day = doy - (153 * mp + 2) / 5 + 1;
    c.month = mp < 10 ? mp + 3 : mp - 9;
    // Months 1 and 2 fall in the calendar year after the March-based year, so one is added back.
    c.year = static_cast<std::int64_t>(yoe) + era * 400 + (c.month <= 2 ? 1 : 0);
    c.hour = static_cast<unsigned>(secs / 3600);
    c.minute = static_cast<unsigned>(secs % 3600 / 60);
    c.second = static_cast<unsigned>(secs % 60);
    c.nanos = t.nanos;
    // Undoes from_civil's encoding: second 59 with nanos of a billion or more is reported as
    // second 60.
    if (t.nanos >= kBillion) {  // leap second
        c.second += 1;
        c.nanos -= kBillion;
    }
    return c;
}

std::expected<Timestamp, std::string> from_civil(const CivilTime& c) {
    if (c.month < 1 || c.month > 12) return std::unexpected("month out of range");
    // The month check comes first, so the table lookup in days_in_month stays in range.
    if (c.day < 1 || c.day > days_in_month(c.year, c.month))
        return std::unexpected("day out of range");
    if (c.hour > 23) return std::unexpected("hour out of range");
    if (c.minute > 59) return std::unexpected("minute out of range");
    // 60 is accepted on any day; it is stored as second 59 with nanos plus one billion, which
    // sorts after every nanosecond of second 59 under the default ordering.
    if (c.second > 60) return std::unexpected("second out of range");
    if (c.nanos >= kBillion) return std::unexpected("fraction out of range");
    const std::int64_t days = days_from_civil(c.year, c.month, c.day);
    const unsigned sec = c.second == 60 ? 59 : c.second;
    Timestamp t{days * kDay + c.hour * 3600 + c.minute * 60 + sec, c.nanos};
    if (c.second == 60) t.nanos += kBillion;
    return t;
}

std::string time_text(const Timestamp& t) {
    return whole_seconds_text(to_civil(t)) + "Z";
}

// Writes the shortest of 3, 6 or 9 fraction digits that loses nothing: nanos 500000000 gives
// ".500", 1500000 gives ".001500", 1500 gives ".000001500", and zero writes no fraction.
std::string rfc3339_text(const Timestamp& t) {
    const CivilTime c = to_civil(t);
    std::string out = whole_seconds_text(c);
    if (c.nanos != 0) {
        char buf[16];
        if (c.nanos % 1'000'000 == 0) {
            std::snprintf(buf, sizeof buf, ".%03u", c.nanos / 1'000'000);
        } else if (c.nanos % 1000 == 0) {
            std::snprintf(buf, sizeof buf, ".%06u", c.nanos / 1000);
        } else {
            std::snprintf(buf, sizeof buf, ".%09u", c.nanos);
        }
        out.append(buf);
    }
    out.push_back('Z');
    return out;
}

std::expected<Timestamp, std::string> parse_rfc3339(std::string_view s) {
    std::size_t i = 0;
    // Reads exactly n decimal digits at i and moves past them; on failure i is left where it was.
    auto digits = [&](std::size_t n, unsigned& out) {
        if (i + n > s.size()) return false;
        unsigned v = 0;
        for (std::size_t k = 0; k < n; ++k) {
            const char ch = s[i + k];
            if (ch < '0' || ch > '9') return false;
            v = v * 10 + static_cast<unsigned>(ch - '0');
        }
        out = v;
        i += n;
        return true;
    };
    auto expect = [&](char ch) {
        if (i < s.size() && s[i] == ch) {
            ++i;
            return true;
        }
        return false;
    };
    CivilTime c;
    unsigned year = 0;
    // The year is exactly four digits with no sign.
    if (!digits(4, year) || !expect('-') || !digits(2, c.month) || !expect('-') ||
        !digits(2, c.day)) {
        return std::unexpected("invalid date");
    }
    c.year = year;
    if (i >= s.size() || (s[i] != 'T' && s[i] != 't' && s[i] != ' ')) {
        return std::unexpected("missing time");
    }
    ++i;
    if (!digits(2, c.hour) || !expect(':') || !digits(2, c.minute) || !expect(':') ||
        !digits(2, c.second)) {
        return std::unexpected("invalid time");
    }
    // Digits past the ninth are consumed but not added; a shorter fraction is scaled up to
    // nanoseconds, so ".5" becomes 500000000.
    if (i < s.size() && s[i] == '.') {
        ++i;
        std::size_t n = 0;
        std::uint32_t frac = 0;
        while (i < s.size() && s[i] >= '0' && s[i] <= '9') {
            if (n < 9) frac = frac * 10 + static_cast<std::uint32_t>(s[i] - '0');
            ++n;
            ++i;
        }
        if (n == 0) return std::unexpected("empty fraction");
        for (std::size_t k = n; k < 9; ++k) frac *= 10;
        c.nanos = frac;
    }
    std::int64_t offset = 0;
    if (i < s.size() && (s[i] == 'Z' || s[i] == 'z')) {
        ++i;
    } else if (i < s.size() && (s[i] == '+' || s[i] == '-')) {
        const bool negative = s[i] == '-';
        ++i;
        unsigned oh = 0;
        unsigned om = 0;
        // The offset must be hh:mm with hours up to 23 and minutes up to 59.
        if (!digits(2, oh) || !expect(':') || !digits(2, om) || oh > 23 || om > 59) {
            return std::unexpected("invalid offset");
        }
        offset = (negative ? -1 : 1) * static_cast<std::int64_t>(oh * 3600 + om * 60);
    } else {
        return std::unexpected("missing offset");
    }
    if (i != s.size()) return std::unexpected("trailing characters");
    // The fields are checked as written in local time; subtracting the offset then gives UTC, so
    // 10:00+02:00 becomes 08:00Z.
    auto t = from_civil(c);
    if (!t) return t;
    t->seconds -= offset;
    return t;
}

// Comparison is on seconds, then nanos, so anything later becomes exactly kMaxStoredTime,
// including a leap-second marker in its last second.
Timestamp clamp_for_store(const Timestamp& t) {
    return t > kMaxStoredTime ? kMaxStoredTime : t;
}

}  // namespace karvo::core

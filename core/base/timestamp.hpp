#pragma once

#include <compare>
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

namespace karvo::core {

// A UTC instant: seconds since 1970-01-01T00:00:00Z and nanoseconds. Arithmetic saturates so
// that years 0..9999 (and far beyond) fit; nanos >= 1e9 marks a leap second (second 60).
struct Timestamp {
    std::int64_t seconds = 0;
    std::uint32_t nanos = 0;

    friend bool operator==(const Timestamp&, const Timestamp&) = default;
    friend std::strong_ordering operator<=>(const Timestamp&, const Timestamp&) = default;

    static Timestamp from_seconds(std::int64_t s) { return Timestamp{s, 0}; }
    static Timestamp now();

    // Adds (or subtracts) whole seconds, saturating at the int64 ends.
    Timestamp plus_seconds(std::int64_t delta) const;
    // Whole seconds from `earlier` to this instant (may be negative), saturating.
    std::int64_t seconds_since(const Timestamp& earlier) const;
};

struct CivilTime {
    std::int64_t year = 1970;
    unsigned month = 1;   // 1..12
    unsigned day = 1;     // 1..31
    unsigned hour = 0;    // 0..23
    unsigned minute = 0;  // 0..59
    unsigned second = 0;  // 0..60 (60 only for a leap second)
    std::uint32_t nanos = 0;
};

CivilTime to_civil(const Timestamp& t);
// Days since 1970-01-01 of a proleptic Gregorian date.
std::int64_t days_from_civil(std::int64_t year, unsigned month, unsigned day);
// Null when a field is out of range.
std::expected<Timestamp, std::string> from_civil(const CivilTime& c);

// "2024-03-05T07:08:09Z": whole seconds, truncating any fraction; leap second as :60;
// a year outside 0..9999 with its sign and at least four digits.
std::string time_text(const Timestamp& t);

// RFC 3339 with "Z" and the fraction in 0, 3, 6 or 9 digits, whichever is shortest exact.
std::string rfc3339_text(const Timestamp& t);

// Reads RFC 3339 date-time text: "T" or "t" (or a space) between date and time, an optional
// fraction of any length (digits past nanoseconds truncated), "Z"/"z" or a numeric offset.
// Second 60 is accepted as a leap second. The error names what is wrong.
std::expected<Timestamp, std::string> parse_rfc3339(std::string_view text);

// The latest instant the store writes: 9999-12-31T23:59:59Z.
inline constexpr Timestamp kMaxStoredTime{253402300799, 0};

// Clamps to at most kMaxStoredTime so that a saved time always reads back.
Timestamp clamp_for_store(const Timestamp& t);

}  // namespace karvo::core

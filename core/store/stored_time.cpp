/*
 * Writes and reads times stored as text. Writing clamps the time into the range a four-digit year
 * can express, then formats it. Reading uses a small scanner over this layout: four-digit year,
 * two-digit month and day, a 'T', 't' or space, two-digit hour, minute and second, an optional
 * fraction, then 'Z', 'z' or a signed hh:mm offset. The parser checks field ranges, lets
 * `from_civil` reject impossible dates, shifts by the offset and prefixes any failure with "time
 * {text}: ". The scanner keeps only its first failure reason, and later reads and expects do
 * nothing, so `parse` checks for failure at only a few points.
 */
#include "core/store/stored_time.hpp"

#include <algorithm>
#include <cstdint>

namespace karvo::core {
namespace {

// The reasons a stored time fails to read.
constexpr std::string_view kOutOfRange = "input is out of range";
constexpr std::string_view kImpossible = "no possible date and time matching input";
constexpr std::string_view kInvalid = "input contains invalid characters";
constexpr std::string_view kTooShort = "premature end of input";
constexpr std::string_view kTooLong = "trailing input";

// 0000-01-01T00:00:00Z: the earliest instant a four-digit year can write.
constexpr Timestamp kMinStoredTime{-62167219200, 0};

class Scanner {
  public:
    explicit Scanner(std::string_view text) : s_(text) {}

    bool failed() const { return !reason_.empty(); }
    std::string_view reason() const { return reason_; }
    bool at_end() const { return i_ >= s_.size(); }
    char peek() const { return s_[i_]; }
    void bump() { ++i_; }

    // Exactly n ASCII digits.
    unsigned digits(std::size_t n) {
        // With a failure already recorded, this returns without reading; otherwise it stops at the
        // first missing or non-digit byte.
        unsigned value = 0;
        for (std::size_t k = 0; k < n && !failed(); ++k) {
            if (at_end()) {
                reason_ = kTooShort;
            } else if (peek() < '0' || peek() > '9') {
                reason_ = kInvalid;
            } else {
                value = value * 10 + static_cast<unsigned>(peek() - '0');
                bump();
            }
        }
        return value;
    }

    // One byte of the given set.
    void expect(std::string_view accepted) {
        if (failed()) return;
        if (at_end()) {
            reason_ = kTooShort;
        } else if (accepted.find(peek()) == std::string_view::npos) {
            reason_ = kInvalid;
        } else {
            bump();
        }
    }

    void fail(std::string_view reason) {
        if (!failed()) reason_ = reason;
    }

  private:
    std::string_view s_;
    std::size_t i_ = 0;
    std::string_view reason_;
};

std::expected<Timestamp, std::string_view> parse(std::string_view text) {
    Scanner in(text);
    CivilTime c;
    c.year = in.digits(4);
    in.expect("-");
    c.month = in.digits(2);
    in.expect("-");
    c.day = in.digits(2);
    in.expect("Tt ");
    c.hour = in.digits(2);
    in.expect(":");
    c.minute = in.digits(2);
    in.expect(":");
    c.second = in.digits(2);
    // Digits after the ninth are consumed but dropped (truncated, not rounded); fewer are scaled
    // up, so ".5" gives 5 × 10^8 = 500000000 ns.
    if (!in.failed() && !in.at_end() && in.peek() == '.') {
        in.bump();
        std::size_t count = 0;
        std::uint32_t fraction = 0;
        while (!in.at_end() && in.peek() >= '0' && in.peek() <= '9') {
            if (count < 9) fraction = fraction * 10 + static_cast<std::uint32_t>(in.peek() - '0');
            ++count;
            in.bump();
        }
        // A dot with no digit after it fails: at end of input the text is too short, otherwise the
        // byte is invalid.
        if (count == 0) in.fail(in.at_end() ? kTooShort : kInvalid);
        for (; count < 9; ++count) fraction *= 10;
        c.nanos = fraction;
    }
    std::int64_t offset = 0;
    unsigned offset_hour = 0;
    unsigned offset_minute = 0;
    // The zone is required: a text that ends right after the seconds or fraction is too short.
    if (!in.failed() && in.at_end()) in.fail(kTooShort);
    if (!in.failed()) {
        const char sign = in.peek();
        if (sign == 'Z' || sign == 'z') {
            in.bump();
        } else if (sign == '+' || sign == '-') {
            in.bump();
            offset_hour = in.digits(2);
            in.expect(":");
            offset_minute = in.digits(2);
            // Example: "+05:30" gives 5·3600 + 30·60 = 19800 s; subtracting it below turns 12:00
            // local into 06:30 UTC.
            offset = (sign == '-' ? -1 : 1) *
                     static_cast<std::int64_t>(offset_hour * 3600 + offset_minute * 60);
        } else {
            in.fail(kInvalid);
        }
    }
    if (!in.failed() && !in.at_end()) in.fail(kTooLong);
    if (in.failed()) return std::unexpected(in.reason());

    // Second 60 is allowed as a leap second; the offset bounds are checked here because `digits`
    // accepts any two digits.
    if (c.month < 1 || c.month > 12 || c.day < 1 || c.day > 31 || c.hour > 23 || c.minute > 59 ||
        c.second > 60 || offset_hour > 23 || offset_minute > 59) {
        return std::unexpected(kOutOfRange);
    }
    auto t = from_civil(c);  // only a day past the end of its month is left to fail here
    if (!t) return std::unexpected(kImpossible);
    t->seconds -= offset;
    return *t;
}

}  // namespace

std::string stored_time_text(const Timestamp& t) {
    // A time beyond either end is written as that end, so its text reads back as the bound, not as
    // the original time.
    return time_text(std::clamp(t, kMinStoredTime, kMaxStoredTime));
}

std::expected<Timestamp, std::string> read_stored_time(std::string_view text) {
    auto t = parse(text);
    if (!t) {
        std::string message = "time ";
        // For example, the text "x" fails as "time x: input contains invalid characters".
        message.append(text).append(": ").append(t.error());
        return std::unexpected(std::move(message));
    }
    return *t;
}

}  // namespace karvo::core

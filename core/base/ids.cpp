/*
 * Turns 128-bit identifier values into decimal text and back, and builds the labelled texts used
 * in errors. parse_u128 keeps scanning after an overflow, so a later bad digit is reported
 * instead; parse_id_text puts the label and the input text before any failure reason.
 */
#include "core/base/ids.hpp"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <limits>

namespace karvo::core {

std::string u128_text(u128 value) {
    // Zero and every value up to 2^64 - 1 take this path, so the digit loop below never runs on
    // zero and never returns an empty string.
    if (value <= std::numeric_limits<std::uint64_t>::max()) {
        // Twenty characters hold 18446744073709551615, the largest 64-bit value.
        char buf[20];
        const auto end = std::to_chars(buf, buf + sizeof buf, static_cast<std::uint64_t>(value));
        return std::string(buf, end.ptr);
    }
    std::string out;
    while (value != 0) {
        out.push_back(static_cast<char>('0' + static_cast<int>(value % 10)));
        value /= 10;
    }
    std::reverse(out.begin(), out.end());
    return out;
}

std::expected<u128, std::string> parse_u128(std::string_view text) {
    if (text.empty()) return std::unexpected("cannot parse integer from empty string");
    std::string_view digits = text;
    if (digits.front() == '+') digits.remove_prefix(1);
    if (digits.empty()) return std::unexpected("invalid digit found in string");
    constexpr u128 kMax = ~static_cast<u128>(0);
    u128 value = 0;
    bool overflow = false;
    for (char c : digits) {
        if (c < '0' || c > '9') return std::unexpected("invalid digit found in string");
        const auto d = static_cast<unsigned>(c - '0');
        // Rearranged from value * 10 + d > kMax so that the test itself cannot wrap; once overflow
        // is set, value stops changing.
        if (value > (kMax - d) / 10) overflow = true;
        if (!overflow) value = value * 10 + d;
    }
    // A bad digit after an overflow still reports the bad digit, as the integer parser does.
    if (overflow) return std::unexpected("number too large to fit in target type");
    return value;
}

std::string display(EntityId id) {
    return "EntityId(" + id_text(id) + ")";
}
std::string display(ObservationId id) {
    return "ObservationId(" + id_text(id) + ")";
}

std::expected<u128, std::string> parse_id_text(std::string_view text, std::string_view label) {
    auto v = parse_u128(text);
    if (!v) {
        std::string msg;
        // For example, label "entity" and text "x" give "entity id x: invalid digit found in
        // string".
        msg.append(label).append(" id ").append(text).append(": ").append(v.error());
        return std::unexpected(std::move(msg));
    }
    return *v;
}

}  // namespace karvo::core

/*
 * Turns MAC address texts into the canonical colon form and filters them by address class.
 * normalize_mac does the lenient digit gathering, and the stricter functions build on it.
 * normalize_unicast_mac adds tests on bits of the first octet. parse_device_id_mac first checks
 * the exact six-part layout and then reuses the unicast path.
 */
#include "core/text/mac.hpp"

#include "core/base/ascii.hpp"
#include "core/base/unicode.hpp"
#include "core/text/ascii.hpp"

namespace karvo::core {
namespace {

// The first octet of a canonical MAC text.
unsigned first_octet(const std::string& mac) {
    // Only valid on canonical text, whose first two characters are hex digits.
    return static_cast<unsigned>(ascii::hex_value(mac[0]) * 16 + ascii::hex_value(mac[1]));
}

}  // namespace

std::optional<std::string> normalize_mac(std::string_view text) {
    // Written straight into the result: every neighbour row's fingerprint comes through here.
    char digits[12];
    std::size_t count = 0;
    for (char c : text) {
        if (!is_ascii_hex_digit(c)) continue;
        // A thirteenth hex digit refuses the text at once, so the fixed twelve-byte buffer is
        // never overrun.
        if (count == 12) return std::nullopt;
        digits[count++] = ascii::to_lower(static_cast<unsigned char>(c));
    }
    if (count != 12) return std::nullopt;
    // Starting from 17 colons, the loop writes each pair at 3i and 3i+1. For example, the digits
    // "a4d1d2c3b4a5" give "a4:d1:d2:c3:b4:a5".
    std::string out(17, ':');
    for (std::size_t i = 0; i < 6; ++i) {
        out[3 * i] = digits[2 * i];
        out[3 * i + 1] = digits[2 * i + 1];
    }
    return out;
}

std::optional<std::string> normalize_unicast_mac(std::string_view text) {
    auto mac = normalize_mac(text);
    // Bit 0x01 of the first octet marks a group address, so a text starting "01:00:5e" is refused.
    if (!mac || *mac == "00:00:00:00:00:00" || (first_octet(*mac) & 0x01) != 0) {
        return std::nullopt;
    }
    return mac;
}

std::optional<std::string> parse_device_id_mac(std::string_view text) {
    const std::string_view trimmed = trim_white_space(text);
    std::size_t parts = 0;
    std::size_t start = 0;
    while (true) {
        const std::size_t sep = trimmed.find_first_of(":-", start);
        const std::string_view part = trimmed.substr(
            start, sep == std::string_view::npos ? std::string_view::npos : sep - start);
        // Each part between separators must be exactly two hex digits, so a doubled or trailing
        // separator gives an empty part and is refused. The separators ':' and '-' may be mixed.
        if (part.size() != 2 || !all_ascii_hex(part)) return std::nullopt;
        ++parts;
        if (sep == std::string_view::npos) break;
        start = sep + 1;
    }
    if (parts != 6) return std::nullopt;
    auto mac = normalize_unicast_mac(trimmed);
    // Bit 0x02 of the first octet marks a locally administered address, which is refused as well.
    if (!mac || (first_octet(*mac) & 0x02) != 0) return std::nullopt;
    return mac;
}

std::string_view strip_mac_prefix(std::string_view text) {
    const std::size_t at = text.find('@');
    // The first '@' must sit at index 12, right after twelve hex digits; otherwise the text is
    // returned whole.
    if (at != 12 || !all_ascii_hex(text.substr(0, 12))) return text;
    return text.substr(13);
}

}  // namespace karvo::core

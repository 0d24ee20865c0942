#include "core/text/mac.hpp"

#include "core/base/ascii.hpp"
#include "core/base/unicode.hpp"
#include "core/text/ascii.hpp"

namespace karvo::core {
namespace {

// The first octet of a canonical MAC text.
unsigned first_octet(const std::string& mac) {
    return static_cast<unsigned>(ascii::hex_value(mac[0]) * 16 + ascii::hex_value(mac[1]));
}

}  // namespace

std::optional<std::string> normalize_mac(std::string_view text) {
    std::string digits;
    for (char c : text) {
        if (!is_ascii_hex_digit(c)) continue;
        if (digits.size() == 12) return std::nullopt;
        digits += c;
    }
    if (digits.size() != 12) return std::nullopt;
    digits = ascii_lowercase(digits);
    std::string out;
    for (std::size_t i = 0; i < 12; i += 2) {
        if (i > 0) out += ':';
        out.append(digits, i, 2);
    }
    return out;
}

std::optional<std::string> normalize_unicast_mac(std::string_view text) {
    auto mac = normalize_mac(text);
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
        if (part.size() != 2 || !all_ascii_hex(part)) return std::nullopt;
        ++parts;
        if (sep == std::string_view::npos) break;
        start = sep + 1;
    }
    if (parts != 6) return std::nullopt;
    auto mac = normalize_unicast_mac(trimmed);
    if (!mac || (first_octet(*mac) & 0x02) != 0) return std::nullopt;
    return mac;
}

std::string_view strip_mac_prefix(std::string_view text) {
    const std::size_t at = text.find('@');
    if (at != 12 || !all_ascii_hex(text.substr(0, 12))) return text;
    return text.substr(13);
}

}  // namespace karvo::core

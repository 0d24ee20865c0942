/*
 * Parses strict dotted-quad IPv4 text: exactly four decimal parts of one to three digits, no
 * leading zeros, nothing before or after.
 */
#include "src/runtime/ipv4_text.hpp"

#include <cstdint>

namespace karvo {

std::optional<boost::asio::ip::address_v4> parse_dotted_ipv4(std::string_view text) {
    std::uint32_t value = 0;
    for (int part = 0; part < 4; ++part) {
        if (part > 0) {
            if (text.empty() || text.front() != '.') return std::nullopt;
            text.remove_prefix(1);
        }
        std::size_t digits = 0;
        unsigned octet = 0;
        while (digits < text.size() && text[digits] >= '0' && text[digits] <= '9') {
            octet = octet * 10 + static_cast<unsigned>(text[digits] - '0');
            // A fourth digit fails at once, so octet never grows past 999; "1234.0.0.1" is
            // rejected.
            if (++digits > 3) return std::nullopt;
        }
        // A part needs a digit, must fit in 255 and, when longer than one digit, must not start
        // with 0: "01" fails, "0" passes.
        if (digits == 0 || octet > 255 || (digits > 1 && text.front() == '0')) return std::nullopt;
        value = (value << 8) | octet;
        text.remove_prefix(digits);
    }
    if (!text.empty()) return std::nullopt;
    return boost::asio::ip::address_v4(value);
}

}  // namespace karvo

/*
 * Parses and prints the IP address forms of the URL standard. parse_url_ipv4 splits the input on
 * dots, reads each part with parse_ipv4_number and packs the parts into one 32-bit value.
 * ends_in_a_number uses the same part rules to decide when a domain must take that path.
 * parse_url_ipv6 walks the text once, filling eight 16-bit pieces and remembering where "::"
 * stood, then moves the pieces after it to the end. The text functions go the other way.
 */
#include "core/url/ip_address.hpp"

#include <optional>
#include <vector>

#include "core/base/ip_addr.hpp"
#include "core/base/ascii.hpp"

namespace karvo::core {
namespace {

using ascii::hex_value;
using ascii::is_digit;

// Values above this are only ever "too big"; saturating keeps the arithmetic in 64 bits.
constexpr std::uint64_t kSaturated = std::uint64_t{1} << 40;

// One part of the lenient IPv4 form. Nothing when the part is not a number of its radix.
std::optional<std::uint64_t> parse_ipv4_number(std::string_view part) {
    if (part.empty()) return std::nullopt;
    int radix = 10;
    // The prefix picks the radix: "0x1F" is hex 31, "017" is octal 15, and a lone "0" stays
    // decimal. A bare "0x" leaves no digits and yields zero.
    if (part.size() >= 2 && part[0] == '0' && (part[1] == 'x' || part[1] == 'X')) {
        part.remove_prefix(2);
        radix = 16;
    } else if (part.size() >= 2 && part[0] == '0') {
        part.remove_prefix(1);
        radix = 8;
    }
    std::uint64_t value = 0;
    for (char c : part) {
        const int d = hex_value(c);
        // hex_value accepts every hex digit, so the radix is enforced here: "08" fails because 8
        // is not below 8.
        if (d < 0 || d >= radix) return std::nullopt;
        value = value * static_cast<std::uint64_t>(radix) + static_cast<std::uint64_t>(d);
        if (value > kSaturated) value = kSaturated;
    }
    return value;
}

// Always yields at least one part and keeps empty ones: "a.b." gives "a", "b" and "", and "" gives
// one empty part, so back() needs no check.
std::vector<std::string_view> split_dots(std::string_view s) {
    std::vector<std::string_view> parts;
    for (;;) {
        const auto dot = s.find('.');
        parts.push_back(s.substr(0, dot));
        if (dot == std::string_view::npos) break;
        s.remove_prefix(dot + 1);
    }
    return parts;
}

}  // namespace

std::expected<Ipv4Address, UrlError> parse_url_ipv4(std::string_view input) {
    auto parts = split_dots(input);
    // Only one trailing dot is dropped. "1.2.3.4.." still ends in an empty part, which fails to
    // parse, and so does the single empty part of an empty input.
    if (parts.back().empty() && parts.size() > 1) parts.pop_back();
    if (parts.size() > 4) return std::unexpected(UrlError::InvalidIpv4);
    std::vector<std::uint64_t> numbers;
    for (auto part : parts) {
        const auto n = parse_ipv4_number(part);
        if (!n) return std::unexpected(UrlError::InvalidIpv4);
        numbers.push_back(*n);
    }
    for (std::size_t i = 0; i + 1 < numbers.size(); ++i) {
        if (numbers[i] > 255) return std::unexpected(UrlError::InvalidIpv4);
    }
    const std::uint64_t last = numbers.back();
    // The last part fills the bytes that are left: below 2^32 alone, below 2^24 after one part,
    // below 256 after three. A saturated value exceeds every one of these bounds.
    if (last >= (std::uint64_t{1} << (8 * (5 - numbers.size())))) {
        return std::unexpected(UrlError::InvalidIpv4);
    }
    std::uint64_t value = last;
    // Leading parts take the top bytes: "127.1" is 1 + (127 << 24) = 0x7F000001.
    for (std::size_t i = 0; i + 1 < numbers.size(); ++i) value += numbers[i] << (8 * (3 - i));
    return Ipv4Address{static_cast<std::uint32_t>(value)};
}

bool ends_in_a_number(std::string_view domain) {
    auto parts = split_dots(domain);
    if (parts.back().empty()) {
        if (parts.size() == 1) return false;
        parts.pop_back();
    }
    const auto last = parts.back();
    // An all-digit label counts even when it is no valid number, such as "09", which
    // parse_url_ipv4 then rejects as octal.
    if (!last.empty()) {
        bool digits = true;
        for (char c : last) digits = digits && is_digit(c);
        if (digits) return true;
    }
    // An empty "0x" counts too: it parses as the number zero.
    if (last.size() >= 2 && last[0] == '0' && (last[1] == 'x' || last[1] == 'X')) {
        return parse_ipv4_number(last).has_value();
    }
    return false;
}

std::expected<Ipv4Address, UrlError> parse_ipv4_strict(std::string_view input) {
    // core::parse_ipv4 checks the dotted-quad syntax, and its bytes are packed first-highest: 192,
    // 168, 1, 10 gives 0xC0A8010A.
    const auto bytes = core::parse_ipv4(input);
    if (!bytes) return std::unexpected(UrlError::InvalidIpv4);
    std::uint32_t value = 0;
    for (std::uint8_t b : *bytes) value = (value << 8) | b;
    return Ipv4Address{value};
}

std::expected<Ipv6Address, UrlError> parse_url_ipv6(std::string_view input) {
    const auto fail = std::unexpected(UrlError::InvalidIpv6);
    Ipv6Address address;
    auto& pieces = address.pieces;
    std::size_t piece_index = 0;
    std::optional<std::size_t> compress;
    std::size_t p = 0;
    const std::size_t n = input.size();

    if (n > 0 && input[0] == ':') {
        if (n < 2 || input[1] != ':') return fail;
        p += 2;
        ++piece_index;
        compress = piece_index;
    }
    while (p < n) {
        if (piece_index == 8) return fail;
        // Only the second colon of "::" after a group lands here, because a group's own colon is
        // consumed below. compress records the index that the next group will take.
        if (input[p] == ':') {
            if (compress) return fail;
            ++p;
            ++piece_index;
            compress = piece_index;
            continue;
        }
        unsigned value = 0;
        std::size_t length = 0;
        while (length < 4 && p < n && hex_value(input[p]) >= 0) {
            value = value * 16 + static_cast<unsigned>(hex_value(input[p]));
            ++p;
            ++length;
        }
        // A '.' after the digits means they began a dotted IPv4 tail. p steps back so they are
        // read again as decimal, and since the tail fills two pieces it may start no later than
        // piece 6.
        if (p < n && input[p] == '.') {
            if (length == 0) return fail;
            p -= length;
            if (piece_index > 6) return fail;
            int numbers_seen = 0;
            while (p < n) {
                if (numbers_seen > 0) {
                    if (input[p] == '.' && numbers_seen < 4) {
                        ++p;
                    } else {
                        return fail;
                    }
                }
                if (p >= n || !is_digit(input[p])) return fail;
                std::optional<unsigned> ipv4_piece;
                while (p < n && is_digit(input[p])) {
                    const auto digit = static_cast<unsigned>(input[p] - '0');
                    if (!ipv4_piece) {
                        ipv4_piece = digit;
                    } else if (*ipv4_piece == 0) {
                        return fail;
                    } else {
                        ipv4_piece = *ipv4_piece * 10 + digit;
                    }
                    if (*ipv4_piece > 255) return fail;
                    ++p;
                }
                pieces[piece_index] =
                    static_cast<std::uint16_t>(pieces[piece_index] * 0x100 + *ipv4_piece);
                ++numbers_seen;
                if (numbers_seen == 2 || numbers_seen == 4) ++piece_index;
            }
            // The inner loop leaves only at the end of input, so a tail always ends the address
            // and must hold exactly four numbers.
            if (numbers_seen != 4) return fail;
            break;
        }
        // A group's colon must be followed by more text, so "1:" fails. Any other byte after a
        // group fails too, including a fifth hex digit.
        if (p < n && input[p] == ':') {
            ++p;
            if (p >= n) return fail;
        } else if (p < n) {
            return fail;
        }
        pieces[piece_index] = static_cast<std::uint16_t>(value);
        ++piece_index;
    }
    // Moves the groups written after "::" to the end, last first. For "1::2", 1 is in piece 0,
    // compress is 2, 2 sits in piece 2 and piece_index is 3; one swap moves the 2 to piece 7,
    // giving 1:0:0:0:0:0:0:2.
    if (compress) {
        std::size_t swaps = piece_index - *compress;
        piece_index = 7;
        while (piece_index != 0 && swaps > 0) {
            std::swap(pieces[piece_index], pieces[*compress + swaps - 1]);
            --piece_index;
            --swaps;
        }
    } else if (piece_index != 8) {
        return fail;
    }
    return address;
}

std::string ipv4_text(const Ipv4Address& a) {
    std::string out;
    for (int shift = 24; shift >= 0; shift -= 8) {
        out += std::to_string((a.value >> shift) & 0xFF);
        if (shift != 0) out += '.';
    }
    return out;
}

std::string ipv6_text(const Ipv6Address& a) {
    // The first longest run of at least two zero pieces.
    std::size_t best_start = 8, best_len = 1;
    for (std::size_t i = 0; i < 8;) {
        if (a.pieces[i] != 0) {
            ++i;
            continue;
        }
        std::size_t j = i;
        while (j < 8 && a.pieces[j] == 0) ++j;
        // Because best_len starts at 1, only runs of two or more zeros qualify, and the strict
        // comparison keeps the first of equal runs. In 1:0:0:2:0:0:0:3 the longer run at piece 4
        // wins.
        if (j - i > best_len) {
            best_start = i;
            best_len = j - i;
        }
        i = j;
    }
    static constexpr char kHex[] = "0123456789abcdef";
    std::string out;
    for (std::size_t i = 0; i < 8; ++i) {
        // The previous group already ended in ':', so one more makes "::"; at piece 0 both colons
        // are written. 1:0:0:2:0:0:0:3 prints as 1:0:0:2::3, and a run that reaches piece 7 leaves
        // a trailing "::".
        if (i == best_start) {
            out += i == 0 ? "::" : ":";
            i += best_len - 1;
            continue;
        }
        const unsigned v = a.pieces[i];
        bool started = false;
        for (int shift = 12; shift >= 0; shift -= 4) {
            const unsigned d = (v >> shift) & 0xF;
            // Leading zero digits are skipped, but the last digit always prints, so a zero group
            // is "0".
            if (d != 0 || started || shift == 0) {
                out += kHex[d];
                started = true;
            }
        }
        if (i != 7) out += ':';
    }
    return out;
}

std::string ipv6_rfc5952_text(const Ipv6Address& a) {
    // Each piece is split high byte first into the 16-byte form that core::ipv6_text formats.
    Ipv6Bytes bytes{};
    for (std::size_t i = 0; i < 8; ++i) {
        bytes[2 * i] = static_cast<std::uint8_t>(a.pieces[i] >> 8);
        bytes[2 * i + 1] = static_cast<std::uint8_t>(a.pieces[i] & 0xFF);
    }
    return core::ipv6_text(bytes);
}

}  // namespace karvo::core

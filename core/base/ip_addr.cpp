/*
 * Parses and prints IPv4 and IPv6 address text and unwraps IPv4-mapped IPv6 addresses. parse_ipv6
 * splits the text at its one "::" and reads the 16-bit groups on each side with read_groups, which
 * hands a dotted tail to parse_ipv4. It then writes the head groups from the front of the sixteen
 * bytes and the tail groups against the back, leaving zeros between. ipv6_text finds the longest
 * zero run to compress and reuses ipv4_text for mapped addresses. is_v4_mapped serves both
 * mapped_v4 and ipv6_text, so both recognise the same ::ffff:a.b.c.d form.
 */
#include "core/base/ip_addr.hpp"

#include <charconv>
#include <cstddef>
#include <vector>

#include "core/base/ascii.hpp"

namespace karvo::core {
namespace {

bool is_v4_mapped(const Ipv6Bytes& b) {
    for (std::size_t i = 0; i < 10; ++i) {
        if (b[i] != 0) return false;
    }
    return b[10] == 0xff && b[11] == 0xff;
}

// Reads groups separated by ':' from `text` (which holds no "::"); the last piece may be a
// dotted IPv4 tail when `tail_allowed`. Appends 16-bit groups; false on any syntax fault.
bool read_groups(std::string_view text, bool tail_allowed, std::vector<std::uint16_t>& out) {
    // An empty side of "::" adds no groups and succeeds; without a gap, the caller's check for
    // eight groups then rejects it.
    if (text.empty()) return true;
    std::size_t pos = 0;
    while (true) {
        const std::size_t colon = text.find(':', pos);
        const std::string_view piece = text.substr(
            pos, colon == std::string_view::npos ? std::string_view::npos : colon - pos);
        const bool last = colon == std::string_view::npos;
        if (last && tail_allowed && piece.find('.') != std::string_view::npos) {
            const auto v4 = parse_ipv4(piece);
            if (!v4) return false;
            out.push_back(static_cast<std::uint16_t>(((*v4)[0] << 8) | (*v4)[1]));
            out.push_back(static_cast<std::uint16_t>(((*v4)[2] << 8) | (*v4)[3]));
            return true;
        }
        // An empty piece rejects a leading or trailing single ':' and "a::b"-like doubles left
        // inside a side; four hex digits cap a group at 0xffff.
        if (piece.empty() || piece.size() > 4) return false;
        unsigned value = 0;
        for (char c : piece) {
            const int h = ascii::hex_value(c);
            if (h < 0) return false;
            value = value * 16 + static_cast<unsigned>(h);
        }
        out.push_back(static_cast<std::uint16_t>(value));
        if (last) return true;
        pos = colon + 1;
    }
}

}  // namespace

std::optional<IpAddr> IpAddr::mapped_v4() const {
    // A plain IPv4 address also gives none.
    if (!is_v6() || !is_v4_mapped(bytes_)) return std::nullopt;
    return IpAddr::v4({bytes_[12], bytes_[13], bytes_[14], bytes_[15]});
}

std::optional<Ipv4Bytes> parse_ipv4(std::string_view text) {
    Ipv4Bytes out{};
    std::size_t pos = 0;
    for (std::size_t part = 0; part < 4; ++part) {
        if (part > 0) {
            if (pos >= text.size() || text[pos] != '.') return std::nullopt;
            ++pos;
        }
        const std::size_t start = pos;
        unsigned value = 0;
        // Reading stops after three digits, so "1234.0.0.0" reads 123 and then fails because '4'
        // is not a '.'.
        while (pos < text.size() && ascii::is_digit(text[pos]) && pos - start < 3) {
            value = value * 10 + static_cast<unsigned>(text[pos] - '0');
            ++pos;
        }
        const std::size_t len = pos - start;
        // A lone "0" passes, but "01" and "256" fail.
        if (len == 0 || value > 255 || (len > 1 && text[start] == '0')) return std::nullopt;
        out[part] = static_cast<std::uint8_t>(value);
    }
    if (pos != text.size()) return std::nullopt;
    return out;
}

std::optional<Ipv6Bytes> parse_ipv6(std::string_view text) {
    std::vector<std::uint16_t> head;
    std::vector<std::uint16_t> tail;
    const std::size_t gap = text.find("::");
    if (gap == std::string_view::npos) {
        if (!read_groups(text, true, head) || head.size() != 8) return std::nullopt;
    } else {
        const std::string_view before = text.substr(0, gap);
        const std::string_view after = text.substr(gap + 2);
        if (after.find("::") != std::string_view::npos) return std::nullopt;
        // A single ':' touching the gap ("1:::2") leaves an empty group and fails below.
        if (!read_groups(before, false, head) || !read_groups(after, true, tail)) {
            return std::nullopt;
        }
        // The "::" must stand for at least one zero group, so seven groups are the most around it.
        if (head.size() + tail.size() > 7) return std::nullopt;
    }
    Ipv6Bytes out{};
    std::size_t i = 0;
    for (auto g : head) {
        out[i++] = static_cast<std::uint8_t>(g >> 8);
        out[i++] = static_cast<std::uint8_t>(g & 0xff);
    }
    // Tail groups are right-aligned: for "1::2", head [1] fills bytes 0-1, tail [2] lands at bytes
    // 14-15, and the bytes between stay zero.
    i = 16 - tail.size() * 2;
    for (auto g : tail) {
        out[i++] = static_cast<std::uint8_t>(g >> 8);
        out[i++] = static_cast<std::uint8_t>(g & 0xff);
    }
    return out;
}

std::optional<IpAddr> parse_ip_addr(std::string_view text) {
    if (auto v4 = parse_ipv4(text)) return IpAddr::v4(*v4);
    if (auto v6 = parse_ipv6(text)) return IpAddr::v6(*v6);
    return std::nullopt;
}

// Address texts are made on every presence pass (the address keys): written by hand, not
// through a formatter.
std::string ipv4_text(const Ipv4Bytes& b) {
    std::string out;
    out.reserve(15);
    for (std::size_t i = 0; i < 4; ++i) {
        if (i > 0) out.push_back('.');
        const unsigned v = b[i];
        // Digits are written without leading zeros: 205 gives '2', then 205 / 10 % 10 = '0', then
        // '5'; 7 gives only '7'.
        if (v >= 100) out.push_back(static_cast<char>('0' + v / 100));
        if (v >= 10) out.push_back(static_cast<char>('0' + v / 10 % 10));
        out.push_back(static_cast<char>('0' + v % 10));
    }
    return out;
}

std::string ipv6_text(const Ipv6Bytes& b) {
    if (is_v4_mapped(b)) return "::ffff:" + ipv4_text({b[12], b[13], b[14], b[15]});
    unsigned groups[8];
    for (std::size_t g = 0; g < 8; ++g) groups[g] = (unsigned{b[2 * g]} << 8) | b[2 * g + 1];
    // The longest run of two or more zero groups; the first one wins a tie.
    int best_start = -1;
    int best_len = 0;
    for (int g = 0; g < 8;) {
        if (groups[g] != 0) {
            ++g;
            continue;
        }
        int end = g;
        while (end < 8 && groups[end] == 0) ++end;
        // The strict > keeps the first of two equal runs, and a single zero group is never
        // compressed and prints as "0".
        if (end - g >= 2 && end - g > best_len) {
            best_start = g;
            best_len = end - g;
        }
        g = end;
    }
    std::string out;
    for (int g = 0; g < 8; ++g) {
        if (g == best_start) {
            out += "::";
            // Together with the loop's ++g, this steps past the whole run: for groups
            // 1,0,0,2,0,0,0,3, the run at 4 of length 3 is taken, giving "1:0:0:2::3".
            g += best_len - 1;
            continue;
        }
        // No separator is added right after "::", which would otherwise give ":::".
        if (!out.empty() && out.back() != ':') out += ':';
        char hex[4];
        // Four characters hold up to "ffff"; base-16 to_chars writes lower case without leading
        // zeros.
        out.append(hex, std::to_chars(hex, hex + sizeof hex, groups[g], 16).ptr);
    }
    return out;
}

std::string ip_text(const IpAddr& addr) {
    return addr.is_v4() ? ipv4_text(addr.v4_bytes()) : ipv6_text(addr.v6_bytes());
}

}  // namespace karvo::core

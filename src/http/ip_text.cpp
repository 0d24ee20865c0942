/*
 * Parses IP address text with inet_pton and prints it back in one form: dotted decimal for IPv4,
 * and for IPv6 hex groups without leading zeros, with the longest zero run shortened to "::". Text
 * that does not parse gives no value.
 */
#include "src/http/ip_text.hpp"

#include <arpa/inet.h>

#include <array>
#include <cstdint>
#include <cstdio>

namespace karvo {

namespace {

std::string format_ipv6(const std::array<std::uint8_t, 16>& bytes) {
    std::array<unsigned, 8> groups{};
    // Each group joins two bytes, high first: 0x20 and 0x01 give 0x2001.
    for (int i = 0; i < 8; ++i) groups[i] = (bytes[2 * i] << 8) | bytes[2 * i + 1];

    // The longest run of two or more zero groups (the first of equal runs) becomes "::".
    int best_start = -1, best_len = 0;
    for (int i = 0; i < 8;) {
        if (groups[i] != 0) {
            ++i;
            continue;
        }
        int j = i;
        while (j < 8 && groups[j] == 0) ++j;
        // Strict greater-than keeps the first of equal runs, and a lone zero group prints as 0.
        if (j - i > best_len && j - i >= 2) {
            best_start = i;
            best_len = j - i;
        }
        i = j;
    }

    // IPv4-mapped addresses keep their dotted tail.
    const bool mapped = best_start == 0 && best_len == 5 && groups[5] == 0xffff;
    std::string out;
    char buf[8];
    for (int i = 0; i < 8; ++i) {
        // The "::" covers the run and its separators: groups 2001, db8, five zeros, 1 print as
        // 2001:db8::1.
        if (i == best_start) {
            out += "::";
            i += best_len - 1;
            continue;
        }
        if (mapped && i == 6) {
            char v4[16];
            std::snprintf(v4, sizeof v4, "%u.%u.%u.%u", bytes[12], bytes[13], bytes[14], bytes[15]);
            out += v4;
            break;
        }
        if (!out.empty() && out.back() != ':') out += ':';
        std::snprintf(buf, sizeof buf, "%x", groups[i]);
        out += buf;
    }
    return out;
}

}  // namespace

std::optional<std::string> ipv6_canonical_text(std::string_view text) {
    // An IPv6 text form has at most 45 characters, and the copy gives inet_pton its NUL-terminated
    // string.
    if (text.empty() || text.size() > 45) return std::nullopt;
    const std::string copy(text);
    std::array<std::uint8_t, 16> bytes{};
    if (::inet_pton(AF_INET6, copy.c_str(), bytes.data()) != 1) return std::nullopt;
    return format_ipv6(bytes);
}

std::optional<std::string> ip_canonical_text(std::string_view text) {
    if (text.find(':') != std::string_view::npos) return ipv6_canonical_text(text);
    if (text.empty() || text.size() > 15) return std::nullopt;
    const std::string copy(text);
    std::array<std::uint8_t, 4> bytes{};
    // inet_pton takes dotted decimal only, without the legacy number forms.
    if (::inet_pton(AF_INET, copy.c_str(), bytes.data()) != 1) return std::nullopt;
    char buf[16];
    std::snprintf(buf, sizeof buf, "%u.%u.%u.%u", bytes[0], bytes[1], bytes[2], bytes[3]);
    return std::string(buf);
}

}  // namespace karvo

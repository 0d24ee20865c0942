#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

#include "core/url/url_error.hpp"

namespace karvo::core {

struct Ipv4Address {
    std::uint32_t value = 0;  // host byte order: 127.0.0.1 is 0x7F000001
    friend bool operator==(const Ipv4Address&, const Ipv4Address&) = default;
};

struct Ipv6Address {
    std::array<std::uint16_t, 8> pieces{};
    friend bool operator==(const Ipv6Address&, const Ipv6Address&) = default;
};

// The URL standard's IPv4 parser: one to four parts of decimal, octal ("0" prefix) or hex
// ("0x" prefix) numbers, the last part filling the remaining bytes ("127.1", "0x7f.1"), one
// trailing '.' allowed.
std::expected<Ipv4Address, UrlError> parse_url_ipv4(std::string_view input);

// True when the last label of a domain (a trailing empty label ignored) is a number, so that
// the host must be read as an IPv4 address.
bool ends_in_a_number(std::string_view domain);

// Strict dotted decimal only: four parts of one to three digits, 0..255, no leading zero.
std::expected<Ipv4Address, UrlError> parse_ipv4_strict(std::string_view input);

// The URL standard's IPv6 parser (no brackets, no zone): hex groups, one "::", an optional
// dotted IPv4 tail.
std::expected<Ipv6Address, UrlError> parse_url_ipv6(std::string_view input);

std::string ipv4_text(const Ipv4Address& a);  // "192.168.1.10"

// Lower-case hex groups with the first longest run of two or more zero groups written "::",
// as the URL standard serialises (no brackets, never a dotted tail).
std::string ipv6_text(const Ipv6Address& a);

// RFC 5952 text: as ipv6_text, except that an IPv4-mapped address is "::ffff:" and a
// dotted quad.
std::string ipv6_rfc5952_text(const Ipv6Address& a);

}  // namespace karvo::core

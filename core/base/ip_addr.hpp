#pragma once

#include <array>
#include <compare>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace karvo::core {

using Ipv4Bytes = std::array<std::uint8_t, 4>;
using Ipv6Bytes = std::array<std::uint8_t, 16>;

// An IPv4 or IPv6 address. Ordered IPv4 before IPv6, then by the address bytes, so it can key
// ordered maps; an IPv4 address never equals its IPv4-mapped IPv6 form.
class IpAddr {
  public:
    enum class Family : std::uint8_t { V4, V6 };

    constexpr IpAddr() = default;  // 0.0.0.0
    static constexpr IpAddr v4(const Ipv4Bytes& b) {
        IpAddr a;
        for (std::size_t i = 0; i < 4; ++i) a.bytes_[i] = b[i];
        return a;
    }
    static constexpr IpAddr v6(const Ipv6Bytes& b) {
        IpAddr a;
        a.family_ = Family::V6;
        a.bytes_ = b;
        return a;
    }

    constexpr Family family() const { return family_; }
    constexpr bool is_v4() const { return family_ == Family::V4; }
    constexpr bool is_v6() const { return family_ == Family::V6; }
    // Meaningful only for the matching family.
    Ipv4Bytes v4_bytes() const { return {bytes_[0], bytes_[1], bytes_[2], bytes_[3]}; }
    const Ipv6Bytes& v6_bytes() const { return bytes_; }

    // The IPv4 address inside an IPv4-mapped IPv6 address (::ffff:a.b.c.d); none otherwise.
    std::optional<IpAddr> mapped_v4() const;

    friend constexpr bool operator==(const IpAddr&, const IpAddr&) = default;
    friend constexpr std::strong_ordering operator<=>(const IpAddr&, const IpAddr&) = default;

  private:
    Family family_ = Family::V4;
    Ipv6Bytes bytes_{};  // an IPv4 address uses the first four bytes, the rest stay zero
};

// Strict dotted decimal: four parts of one to three digits, 0..255, no leading zero.
std::optional<Ipv4Bytes> parse_ipv4(std::string_view text);

// The RFC 4291 text forms: hex groups of one to four digits, at most one "::" standing for
// at least one zero group, an optional dotted IPv4 tail. No brackets, zone or port.
std::optional<Ipv6Bytes> parse_ipv6(std::string_view text);

// Either of the two above, tried in that order.
std::optional<IpAddr> parse_ip_addr(std::string_view text);

std::string ipv4_text(const Ipv4Bytes& bytes);

// RFC 5952: lower-case hex without leading zeros, the longest run of two or more zero groups
// (the first on a tie) written "::", and an IPv4-mapped address as "::ffff:" and dotted decimal.
std::string ipv6_text(const Ipv6Bytes& bytes);

// The standard text form of either family.
std::string ip_text(const IpAddr& addr);

}  // namespace karvo::core

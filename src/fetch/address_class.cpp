/*
 * Sorts a peer IP address into LAN, public or blocked for outgoing fetches. in_v4 and in_v6 test
 * prefix membership, and three tables of ranges are scanned in order, so the first matching row
 * decides. classify_address checks the host's own addresses first, then the loopback allowance,
 * then IPv4 (directly or through an IPv4-mapped IPv6 address) before the IPv6 table, and blocks
 * anything no row matches. is_local_network_address uses a wider notion of local that also takes
 * link-local ranges.
 */
#include "src/fetch/address_class.hpp"

#include <cstddef>

namespace karvo {
namespace {

using core::Ipv4Bytes;
using core::Ipv6Bytes;

struct V4Range {
    Ipv4Bytes base;
    unsigned prefix;
};

bool in_v4(const Ipv4Bytes& a, const V4Range& r) {
    const std::uint32_t value = (std::uint32_t{a[0]} << 24) | (std::uint32_t{a[1]} << 16) |
                                (std::uint32_t{a[2]} << 8) | a[3];
    const std::uint32_t base = (std::uint32_t{r.base[0]} << 24) | (std::uint32_t{r.base[1]} << 16) |
                               (std::uint32_t{r.base[2]} << 8) | r.base[3];
    // A prefix of 0 is handled apart because shifting a 32-bit value by 32 is undefined; it yields
    // mask 0, so every address matches.
    const std::uint32_t mask = r.prefix == 0 ? 0 : ~std::uint32_t{0} << (32 - r.prefix);
    return (value & mask) == (base & mask);
}

// Scanned before kLanV4 in is_special_ipv4, so an address in both tables would be blocked.
constexpr V4Range kBlockedV4[] = {
    {{0, 0, 0, 0}, 8},      {{127, 0, 0, 0}, 8},   {{169, 254, 0, 0}, 16},  {{224, 0, 0, 0}, 4},
    {{240, 0, 0, 0}, 4},    {{100, 64, 0, 0}, 10}, {{192, 0, 0, 0}, 24},    {{192, 0, 2, 0}, 24},
    {{203, 0, 113, 0}, 24}, {{198, 18, 0, 0}, 15}, {{198, 51, 100, 0}, 24}, {{192, 88, 99, 0}, 24},
};

constexpr V4Range kLanV4[] = {
    {{10, 0, 0, 0}, 8},
    {{172, 16, 0, 0}, 12},
    {{192, 168, 0, 0}, 16},
};

struct V6Range {
    Ipv6Bytes base;
    unsigned prefix;
    AddressClass cls;
};

// Compares whole bytes while 8 or more prefix bits remain, then only the high bits of the last
// partial byte. Example: prefix 10 compares byte 0 fully and byte 1 under mask 0xC0. Prefix 0
// matches everything, and prefixes above 128 stop after 16 bytes.
bool in_v6(const Ipv6Bytes& a, const Ipv6Bytes& base, unsigned prefix) {
    for (std::size_t i = 0; i < 16 && prefix > 0; ++i) {
        const unsigned bits = prefix >= 8 ? 8 : prefix;
        const auto mask = static_cast<std::uint8_t>(0xFF << (8 - bits));
        if ((a[i] & mask) != (base[i] & mask)) return false;
        prefix -= bits;
    }
    return true;
}

// Builds a table base from up to four leading bytes, with the rest zero.
constexpr Ipv6Bytes v6(std::uint8_t b0, std::uint8_t b1, std::uint8_t b2 = 0, std::uint8_t b3 = 0) {
    return Ipv6Bytes{b0, b1, b2, b3, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
}

// First match wins; "::" and "::1" are covered by the ::/96 row, listed first for clarity.
constexpr V6Range kV6Table[] = {
    {v6(0, 0), 128, AddressClass::Blocked},
    {Ipv6Bytes{0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1}, 128, AddressClass::Blocked},
    {v6(0xff, 0), 8, AddressClass::Blocked},
    {v6(0xfe, 0x80), 10, AddressClass::Blocked},
    {v6(0x20, 0x02), 16, AddressClass::Blocked},
    {v6(0x20, 0x01, 0x00, 0x00), 32, AddressClass::Blocked},
    {v6(0x20, 0x01, 0x0d, 0xb8), 32, AddressClass::Blocked},
    {v6(0x00, 0x64, 0xff, 0x9b), 32, AddressClass::Blocked},
    {v6(0x01, 0x00), 64, AddressClass::Blocked},
    {v6(0, 0), 96, AddressClass::Blocked},
    {v6(0xfc, 0), 7, AddressClass::Lan},
    {v6(0x20, 0), 3, AddressClass::Public},
};

// Compares only within one family; an own IPv4 address is matched against an IPv4-mapped peer
// through classify_address's second call.
bool is_own(std::span<const boost::asio::ip::address> local, const core::IpAddr& addr) {
    for (const auto& own : local) {
        if (own.is_v4() && addr.is_v4()) {
            if (own.to_v4().to_bytes() == addr.v4_bytes()) return true;
        } else if (own.is_v6() && addr.is_v6()) {
            if (own.to_v6().to_bytes() == addr.v6_bytes()) return true;
        }
    }
    return false;
}

}  // namespace

AddressClass is_special_ipv4(const Ipv4Bytes& addr) {
    for (const auto& range : kBlockedV4) {
        if (in_v4(addr, range)) return AddressClass::Blocked;
    }
    for (const auto& range : kLanV4) {
        if (in_v4(addr, range)) return AddressClass::Lan;
    }
    return AddressClass::Public;
}

AddressClass classify_address(std::span<const boost::asio::ip::address> local_addresses,
                              bool allow_loopback, const core::IpAddr& addr) {
    // Own addresses are tested before the loopback allowance, so an own address stays blocked even
    // when allow_loopback is set.
    if (is_own(local_addresses, addr)) return AddressClass::Blocked;
    const std::optional<core::IpAddr> mapped = addr.mapped_v4();
    // The mapped form reaches the same host as the IPv4 address, so it is just as much ours.
    if (mapped && is_own(local_addresses, *mapped)) return AddressClass::Blocked;
    if (allow_loopback) {
        if (addr.is_v4() && addr.v4_bytes()[0] == 127) return AddressClass::Lan;
        // Index 1 of kV6Table is the ::1 row, so reordering the table changes what this compares
        // with.
        if (addr.is_v6() && addr == core::IpAddr::v6(kV6Table[1].base)) return AddressClass::Lan;
    }
    if (addr.is_v4()) return is_special_ipv4(addr.v4_bytes());
    // An IPv4-mapped address is judged by the IPv4 tables and never reaches the IPv6 table.
    if (mapped) return is_special_ipv4(mapped->v4_bytes());
    // The narrower blocked rows inside 2000::/3 come before the final public row, so they win over
    // it.
    for (const auto& row : kV6Table) {
        if (in_v6(addr.v6_bytes(), row.base, row.prefix)) return row.cls;
    }
    // Any IPv6 address outside every row, such as one outside both 2000::/3 and fc00::/7, is
    // blocked.
    return AddressClass::Blocked;
}

// Unlike classify_address, there is no own-address or loopback handling here, and link-local
// ranges count as local.
bool is_local_network_address(const core::IpAddr& addr) {
    const std::optional<core::IpAddr> mapped = addr.mapped_v4();
    if (addr.is_v4() || mapped) {
        const Ipv4Bytes v4 = mapped ? mapped->v4_bytes() : addr.v4_bytes();
        return is_special_ipv4(v4) == AddressClass::Lan || in_v4(v4, {{169, 254, 0, 0}, 16});
    }
    return in_v6(addr.v6_bytes(), v6(0xfc, 0), 7) || in_v6(addr.v6_bytes(), v6(0xfe, 0x80), 10);
}

// An IPv4-mapped IPv6 address stays IPv6 in both conversions.
core::IpAddr to_ip_addr(const boost::asio::ip::address& addr) {
    if (addr.is_v4()) return core::IpAddr::v4(addr.to_v4().to_bytes());
    return core::IpAddr::v6(addr.to_v6().to_bytes());
}

boost::asio::ip::address to_asio_address(const core::IpAddr& addr) {
    if (addr.is_v4()) return boost::asio::ip::address_v4(addr.v4_bytes());
    return boost::asio::ip::address_v6(addr.v6_bytes());
}

}  // namespace karvo

#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/ip_addr.hpp"

namespace karvo::core {

// One directly connected IPv4 route. Destination and mask are the kernel's 32-bit words in
// host byte order, exactly as /proc/net/route prints them.
struct RouteRow {
    std::string iface;
    std::uint32_t destination = 0;
    std::uint32_t mask = 0;
    friend bool operator==(const RouteRow&, const RouteRow&) = default;
};

// The text of /proc/net/route: the rows without a gateway and with a non-zero mask, in file
// order. Lines that do not read are skipped.
std::vector<RouteRow> parse_route_table(std::string_view text);

// The kernel tables' hexadecimal numbers: an optional "+", then one or more hex digits, at most
// 32 bits.
std::optional<std::uint32_t> parse_hex_u32(std::string_view text);

// The fields of one table line, split at runs of white space.
std::vector<std::string_view> split_table_fields(std::string_view line);

// The lines of a table's text: split at line feeds, a carriage return before one dropped.
std::vector<std::string_view> split_table_lines(std::string_view text);

// The four octets of an IPv4 address as one word in the same host byte order as the table.
std::uint32_t route_word(const Ipv4Bytes& octets);

// Whether the route's network holds the address.
bool route_covers(const RouteRow& route, const Ipv4Bytes& octets);

}  // namespace karvo::core

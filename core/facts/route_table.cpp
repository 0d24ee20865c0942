/*
 * Parses the text of the kernel's IPv4 route table into on-link network rows and tests addresses
 * against them. parse_route_table splits each line with split_table_fields, reads its numbers with
 * parse_hex_u32 and keeps rows with a zero gateway and a non-zero mask. route_covers then reads an
 * address with route_word as a word in the table's host byte order and compares it, under the
 * row's mask, with the row's destination.
 */
#include "core/facts/route_table.hpp"

#include <cstring>
#include <optional>

namespace karvo::core {

// Accumulates in 64 bits, so the check after each digit sees a value past 32 bits before it can
// wrap. For example, "FFFFFFFF" gives 0xFFFFFFFF, and "100000000" fails on its ninth digit.
// Leading zeros are accepted; empty text or a lone "+" gives nullopt.
std::optional<std::uint32_t> parse_hex_u32(std::string_view text) {
    if (text.starts_with('+')) text.remove_prefix(1);
    if (text.empty()) return std::nullopt;
    std::uint64_t value = 0;
    for (char c : text) {
        unsigned digit = 0;
        if (c >= '0' && c <= '9') {
            digit = static_cast<unsigned>(c - '0');
        } else if (c >= 'a' && c <= 'f') {
            digit = static_cast<unsigned>(c - 'a' + 10);
        } else if (c >= 'A' && c <= 'F') {
            digit = static_cast<unsigned>(c - 'A' + 10);
        } else {
            return std::nullopt;
        }
        value = value * 16 + digit;
        if (value > 0xFFFFFFFFu) return std::nullopt;
    }
    return static_cast<std::uint32_t>(value);
}

namespace {

bool is_field_space(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

}  // namespace

std::vector<std::string_view> split_table_fields(std::string_view line) {
    std::vector<std::string_view> fields;
    std::size_t i = 0;
    while (i < line.size()) {
        while (i < line.size() && is_field_space(line[i])) ++i;
        const std::size_t start = i;
        while (i < line.size() && !is_field_space(line[i])) ++i;
        if (i > start) fields.push_back(line.substr(start, i - start));
    }
    return fields;
}

std::vector<std::string_view> split_table_lines(std::string_view text) {
    std::vector<std::string_view> lines;
    while (!text.empty()) {
        const auto end = text.find('\n');
        std::string_view line = text.substr(0, end);
        // A carriage return is dropped only before a line feed: "a\r\nb" gives "a" and "b", while
        // a final "a\r" with no line feed keeps its \r. A final line feed adds no empty last line.
        if (end != std::string_view::npos && line.ends_with('\r')) line.remove_suffix(1);
        lines.push_back(line);
        text = end == std::string_view::npos ? std::string_view{} : text.substr(end + 1);
    }
    return lines;
}

std::vector<RouteRow> parse_route_table(std::string_view text) {
    std::vector<RouteRow> rows;
    while (!text.empty()) {
        const auto end = text.find('\n');
        std::string_view line = text.substr(0, end);
        text = end == std::string_view::npos ? std::string_view{} : text.substr(end + 1);

        const auto fields = split_table_fields(line);
        if (fields.size() < 8) continue;
        const auto destination = parse_hex_u32(fields[1]);
        const auto gateway = parse_hex_u32(fields[2]);
        const auto mask = parse_hex_u32(fields[7]);
        // The column header line ends here, since its titles are not hex numbers.
        if (!destination || !gateway || !mask) continue;
        // Only on-link networks: routes via a gateway and the default route say nothing
        // about which addresses share a segment.
        if (*gateway != 0 || *mask == 0) continue;
        rows.push_back({std::string(fields[0]), *destination, *mask});
    }
    return rows;
}

std::uint32_t route_word(const Ipv4Bytes& octets) {
    std::uint32_t word = 0;
    // Copies the octets' memory layout as it is, with no byte swap, so the word has the same
    // host-order form as the table's words on this machine.
    std::memcpy(&word, octets.data(), sizeof word);
    return word;
}

bool route_covers(const RouteRow& route, const Ipv4Bytes& octets) {
    return (route_word(octets) & route.mask) == route.destination;
}

}  // namespace karvo::core

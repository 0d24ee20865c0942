/*
 * Finds the machine's own addresses in the Linux proc text files: net/fib_trie for IPv4 and
 * net/if_inet6 for IPv6. parse_fib_trie walks the trie dump, remembers the last leaf address, and
 * keeps it when a later line marks a local host route. parse_if_inet6 decodes the first column of
 * each line. Both parsers take plain text, and proc_root lets callers read the files from another
 * root.
 */
#include "src/platform/local_addresses.hpp"

#include <array>
#include <cstdint>
#include <optional>
#include <set>

#include "core/base/ascii.hpp"
#include "core/base/unicode.hpp"
#include "src/platform/ipv4_text.hpp"
#include "src/platform/text_file.hpp"

namespace karvo {

namespace {

using boost::asio::ip::address_v4;
using boost::asio::ip::address_v6;

// Calls `each` with every line of `text`, a trailing "\r" removed; a last line without "\n"
// counts, an empty tail after the last "\n" does not.
template <typename F>
void for_each_line(std::string_view text, F&& each) {
    while (!text.empty()) {
        const std::size_t end = text.find('\n');
        std::string_view line = text.substr(0, end);
        // Lines ending in CRLF lose their carriage return too.
        if (line.ends_with('\r')) line.remove_suffix(1);
        each(line);
        // npos means this was a last line without a line feed.
        if (end == std::string_view::npos) break;
        text.remove_prefix(end + 1);
    }
}

bool is_kept_ipv4(address_v4 address) {
    const std::uint32_t value = address.to_uint();
    const std::uint32_t first = value >> 24;
    return first != 127 && value != 0 && (first < 224 || first > 239);
}

std::optional<address_v6> parse_hex_ipv6(std::string_view field) {
    // if_inet6 gives an address as 32 hex digits with no colons; each pair becomes one of the 16
    // bytes, most significant first.
    if (field.size() != 32) return std::nullopt;
    address_v6::bytes_type bytes{};
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        const int high = core::ascii::hex_value(field[2 * i]);
        const int low = core::ascii::hex_value(field[2 * i + 1]);
        if (high < 0 || low < 0) return std::nullopt;
        bytes[i] = static_cast<unsigned char>(high * 16 + low);
    }
    return address_v6(bytes);
}

}  // namespace

std::vector<address_v4> parse_fib_trie(std::string_view text) {
    constexpr std::string_view kLeaf = "|-- ";
    // A flag and a number rather than an optional: g++ 12 at -O3 misreads the optional as
    // uninitialised.
    bool have_current = false;
    std::uint32_t current = 0;
    std::set<std::uint32_t> found;
    for_each_line(text, [&](std::string_view line) {
        line = core::trim_white_space(line);
        // A leaf line resets the current address whether or not it parses, so a "host LOCAL" line
        // is never credited to an earlier leaf.
        if (line.starts_with(kLeaf)) {
            const std::string_view rest = line.substr(kLeaf.size());
            have_current = false;
            if (rest.size() <= 15) {
                if (const auto address = parse_dotted_ipv4(rest)) {
                    have_current = true;
                    current = address->to_uint();
                }
            }
        } else if (have_current && line.find("host LOCAL") != std::string_view::npos &&
                   is_kept_ipv4(address_v4(current))) {
            found.insert(current);
        }
    });
    std::vector<address_v4> result;
    result.reserve(found.size());
    for (std::uint32_t value : found) result.emplace_back(value);
    return result;
}

std::vector<address_v6> parse_if_inet6(std::string_view text) {
    std::vector<address_v6> result;
    for_each_line(text, [&](std::string_view line) {
        const std::optional<address_v6> address = parse_hex_ipv6(first_word(line));
        // Loopback ::1 is left out; the same address seen on several lines is kept each time.
        if (address && !address->is_loopback()) result.push_back(*address);
    });
    return result;
}

std::vector<address_v4> local_ipv4_addrs(const std::filesystem::path& proc_root) {
    // An unreadable file counts as empty text and gives an empty list, not an error.
    return parse_fib_trie(read_utf8_file(proc_root / "net/fib_trie").value_or(""));
}

std::vector<boost::asio::ip::address> local_addrs(const std::filesystem::path& proc_root) {
    std::vector<boost::asio::ip::address> result;
    for (const address_v4& v4 : local_ipv4_addrs(proc_root)) result.emplace_back(v4);
    const std::optional<std::string> text = read_utf8_file(proc_root / "net/if_inet6");
    // IPv4 addresses come first. Without a readable if_inet6, only those are returned.
    if (!text) return result;
    for (const address_v6& v6 : parse_if_inet6(*text)) result.emplace_back(v6);
    return result;
}

}  // namespace karvo

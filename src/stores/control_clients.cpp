/*
 * Reads the networks allowed to control devices from KARVO_CONTROL_CLIENTS.
 * control_clients_from_env turns the raw variable into text through control_clients_text.
 * parse_control_clients then splits that text at commas and sorts the pieces into networks and
 * ignored items, using read_network and read_prefix. Each ignored item is written to standard
 * error, and only the networks are returned.
 */
#include "src/stores/control_clients.hpp"

#include <charconv>
#include <cstdio>
#include <cstdlib>

#include "core/base/unicode.hpp"
#include "core/text/ascii.hpp"

namespace karvo {
namespace {

// "+24" gives 24, while "", "-1", " 24", "++1", "24x" and "256" give nothing.
std::optional<unsigned> read_prefix(std::string_view text) {
    if (text.starts_with('+')) text.remove_prefix(1);
    // The first-character check turns away a second sign, a minus or leading space before
    // from_chars is reached.
    if (text.empty() || text.front() < '0' || text.front() > '9') return std::nullopt;
    unsigned value = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc() || end != text.data() + text.size() || value > 255) return std::nullopt;
    return value;
}

std::optional<ClientNetwork> read_network(std::string_view item) {
    const auto slash = item.find('/');
    const auto address = core::parse_ip_addr(item.substr(0, slash));
    if (!address) return std::nullopt;
    // The family's full prefix length: 32 for IPv4, 128 for IPv6.
    const unsigned full = address->is_v4() ? 32 : 128;
    std::optional<unsigned> prefix;
    if (slash != std::string_view::npos) prefix = read_prefix(item.substr(slash + 1));
    const unsigned length = prefix.value_or(full);
    if (length > full) return std::nullopt;
    return ClientNetwork{*address, static_cast<std::uint8_t>(length)};
}

}  // namespace

ControlClients parse_control_clients(std::string_view text) {
    ControlClients result;
    std::size_t start = 0;
    for (;;) {
        const auto comma = text.find(',', start);
        // For the last piece, comma is npos and comma - start wraps around; substr clamps it to
        // the rest of the text.
        const std::string_view item = core::trim_white_space(text.substr(start, comma - start));
        // Empty pieces, such as those from ",," or a trailing comma, are skipped without a
        // warning.
        if (!item.empty()) {
            // Pieces before "none" were still read, so their warnings stand.
            if (core::ascii_lowercase(item) == "none") return {{}, std::move(result.ignored)};
            if (auto network = read_network(item)) {
                result.networks.push_back(*network);
            } else {
                result.ignored.emplace_back(item);
            }
        }
        if (comma == std::string_view::npos) break;
        start = comma + 1;
    }
    return result;
}

std::string control_clients_text(const std::optional<std::string>& value) {
    if (!value) return "0.0.0.0/0,::/0";
    // A set value is never widened to every client: a piece with a bad byte no longer reads as
    // an address and is dropped with its warning.
    return core::to_valid_utf8(*value);
}

std::vector<ClientNetwork> control_clients_from_env() {
    // The returned pointer is copied into a string at once.
    const char* raw = std::getenv("KARVO_CONTROL_CLIENTS");
    auto parsed = parse_control_clients(
        control_clients_text(raw ? std::optional<std::string>(raw) : std::nullopt));
    for (const auto& item : parsed.ignored) {
        const std::string line = "KARVO_CONTROL_CLIENTS: ignoring " + item + "\n";
        std::fwrite(line.data(), 1, line.size(), stderr);
    }
    return std::move(parsed.networks);
}

}  // namespace karvo

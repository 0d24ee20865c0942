/*
 * Turns a hand-typed endpoint into a ManualEndpoint. The text before "://" picks a row of the
 * scheme table. The fragment after "#" is cut, the first "/" splits off the path, and the first
 * character of the authority picks the bracketed or the plain splitter. The row supplies the
 * scheme actually used, the DNS-SD type, the default instance name and the port used when none is
 * typed. Each helper returns the answer text of the first check that fails, and
 * parse_manual_endpoint passes it on unchanged.
 */
#include "src/entries/manual_endpoint.hpp"

#include <array>

#include "src/http/http_message.hpp"

namespace karvo {
namespace {

// One known scheme: the spelling that may be typed, the scheme stored in its place, its default
// port, its DNS-SD type and its default instance name.
struct SchemeRow {
    std::string_view typed;
    std::string_view used;
    std::uint16_t port;
    std::string_view service_type;
    std::string_view instance;
};

constexpr std::array<SchemeRow, 6> kManualSchemes{{
    {"http", "http", 80, "_http._tcp", "Application"},
    {"https", "https", 443, "_https._tcp", "Application"},
    {"ssh", "ssh", 22, "_ssh._tcp", "SSH"},
    {"smb", "smb", 445, "_smb._tcp", "Files"},
    {"cifs", "smb", 445, "_smb._tcp", "Files"},
    {"nfs", "nfs", 2049, "_nfs._tcp", "Files"},
}};

const SchemeRow* find_scheme(std::string_view typed) {
    // Lower-casing first lets "HTTPS" and "https" find the same row; an empty scheme, as in
    // "://host", matches no row and gives null.
    const std::string lower = lower_ascii(typed);
    for (const auto& row : kManualSchemes) {
        if (row.typed == lower) return &row;
    }
    return nullptr;
}

bool is_digit(char c) {
    return c >= '0' && c <= '9';
}

// One or more ASCII digits with a value of at most 65535; a longer run never overflows.
enum class PortText { NotDigits, TooLarge };
std::expected<std::uint16_t, PortText> digits_port(std::string_view text) {
    if (text.empty()) return std::unexpected(PortText::NotDigits);
    std::uint32_t value = 0;
    bool too_large = false;
    for (const char c : text) {
        if (!is_digit(c)) return std::unexpected(PortText::NotDigits);
        // Once the value passes 65535, accumulation stops, so a long run cannot overflow the
        // 32-bit value. Every character is still checked, so "99999a" gives NotDigits rather than
        // TooLarge.
        if (!too_large) {
            value = value * 10 + static_cast<std::uint32_t>(c - '0');
            too_large = value > 65535;
        }
    }
    if (too_large) return std::unexpected(PortText::TooLarge);
    return static_cast<std::uint16_t>(value);
}

struct EntryHostPort {
    std::string_view host;
    std::optional<std::uint16_t> port;
};

// "[host]" optionally followed by ":" and a port that may carry a leading "+".
std::expected<EntryHostPort, std::string_view> bracket_authority(std::string_view authority) {
    const auto close = authority.find(']');
    if (close == std::string_view::npos) return std::unexpected(kEndpointBadHost);
    // The host is everything between position 0, which the caller has checked is "[", and the
    // first "]"; "[::1]:8080" gives host "::1", and "[]" gives the missing-host text.
    EntryHostPort out{authority.substr(1, close - 1), std::nullopt};
    if (out.host.empty()) return std::unexpected(kEndpointMissingHost);
    std::string_view rest = authority.substr(close + 1);
    if (rest.empty()) return out;
    // Anything after "]" other than ":" and a port, as in "[::1]x", is a bad host.
    if (rest.front() != ':') return std::unexpected(kEndpointBadHost);
    rest.remove_prefix(1);
    // A single leading "+" is dropped, so "[::1]:+22" gives port 22. Here both a non-digit and a
    // too-large port give the bad-port text.
    if (rest.starts_with('+')) rest.remove_prefix(1);
    auto port = digits_port(rest);
    if (!port) return std::unexpected(kEndpointBadPort);
    out.port = *port;
    return out;
}

// "host" or exactly "host:digits".
std::expected<EntryHostPort, std::string_view> plain_authority(std::string_view authority) {
    const auto colon = authority.find(':');
    if (colon == std::string_view::npos) return EntryHostPort{authority, std::nullopt};
    const std::string_view host = authority.substr(0, colon);
    auto port = digits_port(authority.substr(colon + 1));
    // An empty host (":80") or a non-digit port ("host:ab", "host:", "a:b:c") is a bad host; only
    // a digit run above 65535, such as "host:70000", is a bad port.
    if (host.empty() || (!port && port.error() == PortText::NotDigits)) {
        return std::unexpected(kEndpointBadHost);
    }
    if (!port) return std::unexpected(kEndpointBadPort);
    return EntryHostPort{host, *port};
}

}  // namespace

std::expected<ManualEndpoint, std::string_view> parse_manual_endpoint(std::string_view text) {
    const auto separator = text.find("://");
    if (separator == std::string_view::npos) return std::unexpected(kEndpointNeedsScheme);
    const SchemeRow* scheme = find_scheme(text.substr(0, separator));
    if (scheme == nullptr) return std::unexpected(kEndpointUnknownScheme);

    std::string_view rest = text.substr(separator + 3);
    rest = rest.substr(0, rest.find('#'));
    std::string_view authority = rest;
    std::optional<std::string> path;
    if (const auto slash = rest.find('/'); slash != std::string_view::npos) {
        authority = rest.substr(0, slash);
        path = std::string(rest.substr(slash));
    }
    if (authority.empty()) return std::unexpected(kEndpointMissingHost);

    auto host_port =
        authority.starts_with('[') ? bracket_authority(authority) : plain_authority(authority);
    if (!host_port) return std::unexpected(host_port.error());

    return ManualEndpoint{std::string(scheme->used),
                          std::string(scheme->service_type),
                          std::string(scheme->instance),
                          std::string(host_port->host),
                          host_port->port.value_or(scheme->port),
                          std::move(path)};
}

}  // namespace karvo

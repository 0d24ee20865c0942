/*
 * Turns scheme, host, port and path pieces into endpoint facts and comparison keys.
 * make_endpoint_fact and parse_http_endpoint build EndpointFact values, the second from a raw http
 * or https URL, and both classify the host as address or name through endpoint_locator_of.
 * build_endpoint reduces an endpoint to the key that decides sameness, filling a missing port from
 * a fixed per-scheme table and giving the path a leading slash. service_type_for_scheme maps
 * launch schemes to DNS-SD types through a second fixed table.
 */
#include "core/facts/endpoint_facts.hpp"

#include <array>
#include <utility>

#include "core/base/ip_addr.hpp"
#include "core/base/unicode.hpp"
#include "core/text/ascii.hpp"

namespace karvo::core {
namespace {

// "+" then decimal digits only, at most 65535.
std::optional<std::uint16_t> parse_port(std::string_view text) {
    // The plus sign is optional, so both "+8080" and "8080" give 8080.
    if (text.starts_with('+')) text.remove_prefix(1);
    if (text.empty()) return std::nullopt;
    std::uint32_t value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        value = value * 10 + static_cast<std::uint32_t>(c - '0');
        // Checking after each digit keeps value at most 65535*10+9, so the 32-bit sum cannot wrap
        // before the limit is seen.
        if (value > 65535) return std::nullopt;
    }
    return static_cast<std::uint16_t>(value);
}

std::optional<std::uint16_t> usual_port(std::string_view scheme) {
    static constexpr std::array<std::pair<std::string_view, std::uint16_t>, 14> kPorts = {{
        {"http", 80},
        {"webdav", 80},
        {"https", 443},
        {"webdavs", 443},
        {"ssh", 22},
        {"sftp", 22},
        {"smb", 445},
        {"cifs", 445},
        {"ftp", 21},
        {"nfs", 2049},
        {"afp", 548},
        {"vnc", 5900},
        {"rfb", 5900},
        {"rdp", 3389},
    }};
    // Linear scan with an exact, case-sensitive match; build_endpoint passes a scheme it has
    // already lower-cased.
    for (const auto& [s, port] : kPorts) {
        if (s == scheme) return port;
    }
    return std::nullopt;
}

}  // namespace

EndpointLocator endpoint_locator_of(std::string_view host) {
    return parse_ip_addr(host) ? EndpointLocator::Ip : EndpointLocator::Hostname;
}

EndpointFact make_endpoint_fact(std::string scheme, std::string_view service_type,
                                std::string_view host, std::optional<std::uint16_t> port,
                                std::optional<std::string> path, AddressScope scope) {
    EndpointFact e;
    // The host is cleaned before the locator is chosen, so a trailing dot after an address literal
    // does not make it a Hostname.
    e.host = std::string(strip_trailing_dots(trim_white_space(host)));
    e.service_type = ascii_lowercase(strip_trailing_dots(service_type));
    e.locator = endpoint_locator_of(e.host);
    e.scheme = std::move(scheme);
    e.port = port;
    e.path = std::move(path);
    e.scope = scope;
    return e;
}

std::optional<EndpointFact> parse_http_endpoint(std::string_view url) {
    std::string_view rest = trim_white_space(url);
    std::string scheme;
    if (rest.starts_with("https://")) {
        scheme = "https";
        rest.remove_prefix(8);
    } else if (rest.starts_with("http://")) {
        scheme = "http";
        rest.remove_prefix(7);
    } else {
        return std::nullopt;
    }

    std::string_view authority = rest;
    std::string path = "/";
    // Everything from the first slash on, including any query, becomes the path; with no slash the
    // path is "/".
    if (const auto slash = rest.find('/'); slash != std::string_view::npos) {
        authority = rest.substr(0, slash);
        path = std::string(rest.substr(slash));
    }
    // A leading bracket refuses the URL, since the colon split below would cut a bracketed IPv6
    // literal apart.
    if (authority.empty() || authority.starts_with('[')) return std::nullopt;

    std::string_view host = authority;
    std::optional<std::uint16_t> port;
    if (const auto colon = authority.find(':'); colon != std::string_view::npos) {
        host = authority.substr(0, colon);
        port = parse_port(authority.substr(colon + 1));
    }
    if (host.empty()) return std::nullopt;

    EndpointFact e;
    e.scheme = std::move(scheme);
    e.host = std::string(host);
    e.path = std::move(path);
    e.port = port;
    // Unlike make_endpoint_fact, the host is kept exactly as written, with no trimming or dot
    // stripping.
    e.locator = endpoint_locator_of(e.host);
    e.scope = AddressScope::Unknown;
    return e;
}

std::string_view service_type_for_scheme(std::string_view scheme) {
    static constexpr std::array<std::pair<std::string_view, std::string_view>, 14> kTypes = {{
        {"http", "_http._tcp"},
        {"https", "_https._tcp"},
        {"ssh", "_ssh._tcp"},
        {"sftp", "_sftp-ssh._tcp"},
        {"smb", "_smb._tcp"},
        {"cifs", "_smb._tcp"},
        {"nfs", "_nfs._tcp"},
        {"afp", "_afpovertcp._tcp"},
        {"ftp", "_ftp._tcp"},
        {"vnc", "_rfb._tcp"},
        {"rfb", "_rfb._tcp"},
        {"rdp", "_rdp._tcp"},
        {"webdav", "_webdav._tcp"},
        {"webdavs", "_webdavs._tcp"},
    }};
    for (const auto& [s, type] : kTypes) {
        if (s == scheme) return type;
    }
    return {};
}

EndpointKey build_endpoint(unsigned __int128 owner, std::string_view scheme,
                           std::optional<std::uint16_t> port,
                           std::optional<std::string_view> path) {
    EndpointKey key;
    key.owner = owner;
    key.scheme = ascii_lowercase(trim_white_space(scheme));
    key.port = port ? *port : usual_port(key.scheme).value_or(0);
    const std::string_view p = path ? trim_white_space(*path) : std::string_view{};
    // Path forms: missing or blank gives "/", "index" gives "/index", "/a" stays as it is.
    if (p.empty()) {
        key.path = "/";
    } else if (!p.starts_with('/')) {
        key.path = "/" + std::string(p);
    } else {
        key.path = std::string(p);
    }
    return key;
}

}  // namespace karvo::core

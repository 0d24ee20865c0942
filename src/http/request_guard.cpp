/*
 * Decides whether a request may reach the handlers. The Host header must name the serving port and
 * an allowed host. The allowed set holds the configured names, loopback and the machine's
 * addresses; GuardState caches it for 30 seconds and rebuilds it on a miss. Methods other than
 * GET, HEAD and OPTIONS must also pass the Origin, marker-header and media-type checks.
 */
#include "src/http/request_guard.hpp"

#include <cstdlib>

#include "core/base/ip_addr.hpp"
#include "core/base/unicode.hpp"
#include "core/text/ascii.hpp"
#include "src/http/origin_check.hpp"
#include "src/platform/host_name.hpp"

namespace karvo {

namespace {

// Visible ASCII and tabs: what a header value must hold to be read as text.
bool visible_ascii(std::string_view text) {
    for (char c : text) {
        const auto u = static_cast<unsigned char>(c);
        if ((u < 32 || u > 126) && c != '\t') return false;
    }
    return true;
}

Response refusal(std::uint16_t status) {
    switch (status) {
        case 421:
            return text_reply(421, "Misdirected Request");
        case 403:
            return text_reply(403, "Forbidden");
        default:
            // Any status other than 421 and 403 gives 415.
            return text_reply(415, "Unsupported Media Type");
    }
}

std::optional<std::uint16_t> parse_host_port(std::string_view text) {
    // Only digits may follow one optional "+". The running limit refuses a value above 65535 as
    // soon as it appears, so a long digit string cannot overflow.
    if (!text.empty() && text.front() == '+') text.remove_prefix(1);
    if (text.empty()) return std::nullopt;
    unsigned long value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        value = value * 10 + static_cast<unsigned long>(c - '0');
        if (value > 65535) return std::nullopt;
    }
    return static_cast<std::uint16_t>(value);
}

struct HostPort {
    std::string host;
    // A Host without a port means port 80.
    std::uint16_t port = 80;
};

std::optional<HostPort> parse_host_header(std::string_view value) {
    value = core::trim_white_space(value);
    HostPort out;
    if (!value.empty() && value.front() == '[') {
        const auto close = value.find(']');
        if (close == std::string_view::npos) return std::nullopt;
        const auto address = core::parse_ipv6(value.substr(1, close - 1));
        if (!address) return std::nullopt;
        const auto rest = value.substr(close + 1);
        if (!rest.empty()) {
            // After "]" only nothing, or ":" followed by a port, may come, so "[::1]x" is refused.
            if (rest.front() != ':') return std::nullopt;
            auto port = parse_host_port(rest.substr(1));
            if (!port) return std::nullopt;
            out.port = *port;
        }
        out.host = core::ipv6_text(*address);
        return out;
    }
    // The last colon splits off the port. An unbracketed "::1" parses port 1 and leaves ":" as the
    // host, which the colon check below refuses.
    const auto colon = value.rfind(':');
    if (colon != std::string_view::npos) {
        auto port = parse_host_port(value.substr(colon + 1));
        if (!port) return std::nullopt;
        out.port = *port;
        value = value.substr(0, colon);
    }
    out.host = normalize_host_name(value);
    if (out.host.empty() || out.host.find(':') != std::string::npos) return std::nullopt;
    return out;
}

bool host_allowed(GuardState& state, const std::string& host) {
    // The cache is copied under the lock and searched after the lock is released.
    std::set<std::string> hosts;
    bool fresh = false;
    {
        std::lock_guard lock(state.cache_mutex);
        const auto age = std::chrono::steady_clock::now() - state.cache.built_at;
        if (std::chrono::duration_cast<std::chrono::seconds>(age).count() < 30) {
            hosts = state.cache.hosts;
            fresh = true;
        }
    }
    if (!fresh) hosts = build_allowed_hosts(state);
    if (hosts.contains(host)) return true;
    // A miss may be an address the machine gained since the last build.
    return build_allowed_hosts(state).contains(host);
}

bool origin_matches(std::string_view origin, const HostPort& host) {
    // The origin must be visible ASCII, parse as a URL with a host and use the scheme "http"; an
    // "https" origin is refused.
    if (!visible_ascii(origin)) return false;
    const auto parsed = parse_origin(origin);
    if (!parsed || parsed->scheme != "http" || parsed->host.empty()) return false;
    std::string_view h = parsed->host;
    while (!h.empty() && h.front() == '[') h.remove_prefix(1);
    while (!h.empty() && h.back() == ']') h.remove_suffix(1);
    return normalize_host_name(h) == host.host && parsed->port.value_or(80) == host.port;
}

bool media_type_allowed(std::string_view type, std::string_view path) {
    // An empty type matches nothing here, and zip, image and octet-stream bodies are accepted only
    // on their listed paths.
    if (type == "application/json") return true;
    if (type == "application/zip")
        return path.starts_with("/api/projections/start-page/skins") ||
               path.starts_with("/api/projections/start-page/locales");
    if (type.starts_with("image/") || type == "application/octet-stream")
        return path == "/api/projections/start-page/background/image" || path == "/api/icons";
    return false;
}

}  // namespace

std::string address_text(const boost::asio::ip::address& address) {
    if (address.is_v4()) return core::ipv4_text(address.to_v4().to_bytes());
    return core::ipv6_text(address.to_v6().to_bytes());
}

std::string normalize_host_name(std::string_view text) {
    return core::ascii_lowercase(core::strip_trailing_dots(core::trim_white_space(text)));
}

std::string media_type_essence(std::string_view content_type) {
    // Parameters after the first ";" are dropped, so "Application/JSON; charset=utf-8" gives
    // "application/json".
    return core::ascii_lowercase(
        core::trim_white_space(content_type.substr(0, content_type.find(';'))));
}

std::vector<std::string> guard_names(std::optional<std::string_view> kernel_host_name,
                                     std::optional<std::string_view> allowed_hosts_setting) {
    // "localhost" comes first, and the kernel name adds itself and its ".local" form. Empty items
    // in the comma list are skipped, and a setting that is not valid UTF-8 is ignored as a whole.
    std::vector<std::string> names{"localhost"};
    if (kernel_host_name) {
        auto name = normalize_host_name(*kernel_host_name);
        if (!name.empty()) {
            names.push_back(name);
            names.push_back(name + ".local");
        }
    }
    if (allowed_hosts_setting && core::is_valid_utf8(*allowed_hosts_setting)) {
        std::string_view rest = *allowed_hosts_setting;
        for (;;) {
            const auto comma = rest.find(',');
            auto item = normalize_host_name(rest.substr(0, comma));
            if (!item.empty()) names.push_back(std::move(item));
            if (comma == std::string_view::npos) break;
            rest.remove_prefix(comma + 1);
        }
    }
    return names;
}

std::vector<std::string> guard_names_from_system() {
    const auto host_name = read_host_name();
    const char* setting = std::getenv("KARVO_ALLOWED_HOSTS");
    return guard_names(host_name,
                       setting ? std::optional<std::string_view>(setting) : std::nullopt);
}

std::set<std::string> build_allowed_hosts(GuardState& state) {
    std::set<std::string> hosts(state.names.begin(), state.names.end());
    hosts.insert("127.0.0.1");
    hosts.insert("::1");
    if (state.address_source) {
        for (const auto& address : state.address_source()) hosts.insert(address_text(address));
    }
    // The lock is held only to store the result; the address lookup runs without it.
    std::lock_guard lock(state.cache_mutex);
    state.cache.built_at = std::chrono::steady_clock::now();
    state.cache.hosts = hosts;
    return hosts;
}

std::optional<Response> request_guard(GuardState& state, const Request& request) {
    const auto host_value = request.header("host");
    // A missing Host, a non-text Host, an unparsable Host, a port other than state.port or a host
    // outside the allowed set all give 421.
    if (!host_value || !visible_ascii(*host_value)) return refusal(421);
    const auto host = parse_host_header(*host_value);
    if (!host || host->port != state.port || !host_allowed(state, host->host)) return refusal(421);

    const auto& m = request.method;
    // These methods skip the Origin, marker and body checks.
    if (m == "OPTIONS" || m == "GET" || m == "HEAD") return std::nullopt;

    if (const auto origin = request.header("origin"); origin && !origin_matches(*origin, *host))
        return refusal(403);
    // The "x-karvo-request" header must be exactly "1"; a missing header or any other value gives
    // 403.
    if (request.header("x-karvo-request") != std::optional<std::string_view>("1"))
        return refusal(403);

    // A body is assumed when Transfer-Encoding is present or Content-Length is text other than
    // "0", so "00" still counts as a body.
    bool has_body = request.header("transfer-encoding").has_value();
    if (const auto length = request.header("content-length");
        length && visible_ascii(*length) && *length != "0")
        has_body = true;
    if (!has_body) return std::nullopt;
    const auto content_type = request.header("content-type");
    // A missing or non-text Content-Type becomes the empty type, which is always refused.
    const std::string type = content_type && visible_ascii(*content_type)
                                 ? media_type_essence(*content_type)
                                 : std::string();
    if (!media_type_allowed(type, request.path)) return refusal(415);
    return std::nullopt;
}

}  // namespace karvo

#include "src/http/origin_check.hpp"

#include "core/base/ip_addr.hpp"
#include "src/http/http_message.hpp"

namespace karvo {

namespace {

std::optional<std::uint16_t> default_port(std::string_view scheme) {
    if (scheme == "http" || scheme == "ws") return 80;
    if (scheme == "https" || scheme == "wss") return 443;
    if (scheme == "ftp") return 21;
    return std::nullopt;
}

}  // namespace

// Origin values are serialised origins ("scheme://host[:port]"), so the authority form is
// all that needs reading here.
std::optional<OriginParts> parse_origin(std::string_view text) {
    const auto sep = text.find("://");
    if (sep == std::string_view::npos || sep == 0) return std::nullopt;
    OriginParts out;
    out.scheme = lower_ascii(text.substr(0, sep));
    for (char c : out.scheme)
        if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.'))
            return std::nullopt;
    std::string_view authority = text.substr(sep + 3);
    authority = authority.substr(0, authority.find_first_of("/?#"));
    if (authority.find('@') != std::string_view::npos) return std::nullopt;

    std::string_view host = authority, port;
    if (!authority.empty() && authority.front() == '[') {
        const auto close = authority.find(']');
        if (close == std::string_view::npos) return std::nullopt;
        const auto v6 = core::parse_ipv6(authority.substr(1, close - 1));
        if (!v6) return std::nullopt;
        out.host = "[" + core::ipv6_text(*v6) + "]";
        const auto rest = authority.substr(close + 1);
        if (!rest.empty() && rest.front() != ':') return std::nullopt;
        if (!rest.empty()) port = rest.substr(1);
    } else {
        const auto colon = authority.find(':');
        host = authority.substr(0, colon);
        if (colon != std::string_view::npos) port = authority.substr(colon + 1);
        if (host.empty()) return std::nullopt;
        for (char c : host)
            if (c == ' ' || c == '%' || c == '<' || c == '>' || c == '\\' || c == '^' || c == '|' ||
                c == '[' || c == ']')
                return std::nullopt;
        out.host = lower_ascii(host);
    }
    if (!port.empty()) {
        unsigned long value = 0;
        for (char c : port) {
            if (c < '0' || c > '9') return std::nullopt;
            value = value * 10 + static_cast<unsigned long>(c - '0');
            if (value > 65535) return std::nullopt;
        }
        if (default_port(out.scheme) != static_cast<std::uint16_t>(value))
            out.port = static_cast<std::uint16_t>(value);
    }
    return out;
}

}  // namespace karvo

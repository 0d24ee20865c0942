/*
 * Builds the text URL of an endpoint from its scheme, host, optional port and optional path. The
 * Endpoint overload only unpacks those fields.
 */
#include "core/world/endpoint_url.hpp"

#include <fmt/format.h>

namespace karvo::core {

std::string endpoint_url(std::string_view scheme, std::string_view host,
                         std::optional<std::uint16_t> port,
                         const std::optional<std::string>& path) {
    std::string url;
    // The 16 extra bytes cover "://", two brackets, and a colon with up to five port digits.
    url.reserve(scheme.size() + host.size() + 16 + (path ? path->size() : 0));
    url.append(scheme).append("://");
    if (host.find(':') != std::string_view::npos) {
        url.append("[").append(host).append("]");
    } else {
        url.append(host);
    }
    const bool default_port =
        port && ((scheme == "http" && *port == 80) || (scheme == "https" && *port == 443));
    if (port && !default_port) url += fmt::format(":{}", *port);
    if (path) url += *path;
    return url;
}

std::string endpoint_url(const Endpoint& endpoint) {
    return endpoint_url(endpoint.scheme, endpoint.host, endpoint.port, endpoint.path);
}

}  // namespace karvo::core

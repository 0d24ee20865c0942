/*
 * Splits an Origin value into scheme, host and explicit port through the core URL parser, refusing
 * URLs without a host.
 */
#include "src/http/origin_check.hpp"

#include "core/url/url.hpp"

namespace karvo {

std::optional<OriginParts> parse_origin(std::string_view text) {
    auto url = core::parse_url(text);
    if (!url || !url->record().host) return std::nullopt;
    return OriginParts{std::string(url->scheme()), url->hostname(), url->record().port};
}

}  // namespace karvo

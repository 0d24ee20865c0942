#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace karvo {

struct OriginParts {
    std::string scheme;                 // lower-case
    std::string host;                   // serialised host; IPv6 in brackets
    std::optional<std::uint16_t> port;  // explicit, non-default port only
};

// Reads an Origin header value with the URL parser; nothing when it is not a URL with a host.
std::optional<OriginParts> parse_origin(std::string_view text);

}  // namespace karvo

#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/world/records.hpp"

namespace karvo::core {

// The URL that opens an endpoint: an IPv6 host in brackets, the port left out only for http
// on 80 and https on 443 (schemes compared as written), the path appended as stored.
std::string endpoint_url(std::string_view scheme, std::string_view host,
                         std::optional<std::uint16_t> port, const std::optional<std::string>& path);
std::string endpoint_url(const Endpoint& endpoint);

}  // namespace karvo::core

#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/base/enums.hpp"
#include "core/facts/observed_facts.hpp"

namespace karvo::core {

// Ip when the text is a complete strict IPv4 address or, failing that, a complete IPv6
// address; Hostname otherwise.
EndpointLocator endpoint_locator_of(std::string_view host);

// The host is trimmed and stripped of trailing dots (case kept); the service type is stripped
// of trailing dots and ASCII-lower-cased; the rest is kept as given.
EndpointFact make_endpoint_fact(std::string scheme, std::string_view service_type,
                                std::string_view host, std::optional<std::uint16_t> port,
                                std::optional<std::string> path, AddressScope scope);

// An "http://" or "https://" URL (exact case) as an endpoint of scope Unknown with no service
// type. Bracketed hosts and empty hosts give nothing; a bad port gives no port.
std::optional<EndpointFact> parse_http_endpoint(std::string_view url);

// The DNS-SD service type a launch scheme stands for (exact match); empty for any other.
std::string_view service_type_for_scheme(std::string_view scheme);

// The key by which two endpoints count as the same: scheme, effective port and path.
EndpointKey build_endpoint(unsigned __int128 owner, std::string_view scheme,
                           std::optional<std::uint16_t> port, std::optional<std::string_view> path);

}  // namespace karvo::core

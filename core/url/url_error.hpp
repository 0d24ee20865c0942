#pragma once

#include <cstdint>
#include <string_view>

namespace karvo::core {

// Why a URL or a host did not parse. Validation errors that the parser recovers from are not
// reported: only the failures that leave no URL.
enum class UrlError : std::uint8_t {
    MissingScheme,   // relative input without a usable base
    HostMissing,     // a special URL or user info without a host
    InvalidHost,     // forbidden code point, bad percent-decoded bytes, opaque host
    InvalidDomain,   // the IDNA mapping refused the domain
    InvalidIpv4,     // the host ends in a number but is no IPv4 address
    InvalidIpv6,     // bracketed host that is no IPv6 address
    InvalidPort,     // a port with a non-digit
    PortOutOfRange,  // a port above 65535
    InputTooLong,    // longer than the parser accepts
};

// Short English text, e.g. "invalid port".
std::string_view url_error_text(UrlError e);

}  // namespace karvo::core

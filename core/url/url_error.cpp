/*
 * Maps each UrlError to a short, fixed English string for messages.
 */
#include "core/url/url_error.hpp"

namespace karvo::core {

std::string_view url_error_text(UrlError e) {
    switch (e) {
        case UrlError::MissingScheme:
            return "missing scheme";
        case UrlError::HostMissing:
            return "missing host";
        case UrlError::InvalidHost:
            return "invalid host";
        case UrlError::InvalidDomain:
            return "invalid domain";
        case UrlError::InvalidIpv4:
            return "invalid IPv4 address";
        case UrlError::InvalidIpv6:
            return "invalid IPv6 address";
        case UrlError::InvalidPort:
            return "invalid port";
        case UrlError::PortOutOfRange:
            return "port out of range";
        case UrlError::InputTooLong:
            return "input too long";
    }
    // Reached only for a value outside the enumerators.
    return "invalid URL";
}

}  // namespace karvo::core

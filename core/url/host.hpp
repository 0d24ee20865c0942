#pragma once

#include <expected>
#include <string>
#include <string_view>
#include <variant>

#include "core/url/ip_address.hpp"
#include "core/url/url_error.hpp"

namespace karvo::core {

// An ASCII domain after IDNA mapping, e.g. "xn--bro-hoa.example".
struct DomainHost {
    std::string name;
    friend bool operator==(const DomainHost&, const DomainHost&) = default;
};

// The host of a non-special URL, percent-encoded as the URL standard keeps it.
struct OpaqueHost {
    std::string text;
    friend bool operator==(const OpaqueHost&, const OpaqueHost&) = default;
};

// The empty host of "file:///x" or "foo://".
struct EmptyHost {
    friend bool operator==(const EmptyHost&, const EmptyHost&) = default;
};

using Host = std::variant<DomainHost, Ipv4Address, Ipv6Address, OpaqueHost, EmptyHost>;

// The URL standard's host parser. `is_opaque` is true for the host of a non-special URL. A
// bracketed input is an IPv6 address; otherwise (special) it is percent-decoded, mapped with
// UTS #46 and read as IPv4 when it ends in a number. An empty input is an empty host only
// when opaque.
std::expected<Host, UrlError> parse_host(std::string_view input, bool is_opaque = false);

// The host as the URL standard writes it: IPv6 in brackets, IPv4 dotted, others as kept.
std::string serialize_host(const Host& host);

}  // namespace karvo::core

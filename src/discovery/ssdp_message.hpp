#pragma once

// SSDP datagrams: the search we send and the reading of answers and announcements.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "core/base/ip_addr.hpp"

namespace karvo {

// The M-SEARCH for everything, byte for byte (94 bytes).
inline constexpr std::string_view kSsdpSearchRequest =
    "M-SEARCH * HTTP/1.1\r\n"
    "HOST: 239.255.255.250:1900\r\n"
    "MAN: \"ssdp:discover\"\r\n"
    "MX: 2\r\n"
    "ST: ssdp:all\r\n"
    "\r\n";

struct SsdpMessage {
    enum class Kind { Response, Notify } kind = Kind::Response;
    std::map<std::string, std::string> headers;  // lower-case names; a repeat keeps the later value
};

// A search answer or an announcement; nothing for anything else (invalid UTF-8, requests).
std::optional<SsdpMessage> parse_ssdp_message(std::string_view datagram);

// The lifetime a cache-control value announces: "max-age=" and a u64, quotes stripped; 1800
// when there is none or it does not read.
std::uint64_t ssdp_max_age(const std::optional<std::string>& cache_control);

// The UDN inside a USN that begins with "uuid:" (in lower case).
std::optional<std::string> ssdp_udn(std::string_view usn);

// The IP address written as the host of an http:// or https:// LOCATION; none for a name or a
// bracketed IPv6 literal.
std::optional<core::IpAddr> ssdp_location_address(std::string_view location);

}  // namespace karvo

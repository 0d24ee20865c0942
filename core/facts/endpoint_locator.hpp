#pragma once

#include <cstdint>
#include <string_view>

namespace karvo::core {

// How an endpoint names its host: by the device's host name or by an address.
enum class EndpointLocator : std::uint8_t { Hostname, Ip };
std::string_view stored_text(EndpointLocator v);  // "hostname", "ip"

}  // namespace karvo::core

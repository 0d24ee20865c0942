#pragma once

#include <cstdint>

namespace karvo::core {

// Whether an endpoint's host text is a host name or an IP address literal.
enum class EndpointLocator : std::uint8_t { Hostname, Ip };

}  // namespace karvo::core

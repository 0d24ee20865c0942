#pragma once

#include <boost/asio/awaitable.hpp>
#include <boost/system/error_code.hpp>
#include <cstdint>
#include <expected>
#include <string>
#include <vector>

#include "core/base/ip_addr.hpp"

namespace karvo {

// Turns a host name into addresses for outgoing fetches. Shared by every fetch at once, so an
// implementation must be callable concurrently. A caller may abandon a lookup by cancelling
// the awaiting coroutine.
class Resolver {
  public:
    virtual ~Resolver() = default;

    // The addresses of `host` in the order the lookup gives them (duplicates kept); `port` is
    // only passed on to the lookup.
    virtual boost::asio::awaitable<
        std::expected<std::vector<core::IpAddr>, boost::system::error_code>>
    resolve(std::string host, std::uint16_t port) const = 0;
};

}  // namespace karvo

#pragma once

#include <boost/asio/ip/address.hpp>
#include <memory>
#include <vector>

namespace karvo {

// Turns host names into addresses for outgoing fetches; defined with the fetching code.
class Resolver;

// What outgoing fetches need to resolve names and judge peer addresses.
struct FetchContext {
    std::shared_ptr<const Resolver> resolver;
    // The host's own addresses, taken once at start-up; a peer among them is always refused.
    std::shared_ptr<const std::vector<boost::asio::ip::address>> own_addrs;
    // Loopback peers are never LAN hosts in the running service.
    bool allow_loopback = false;
};

}  // namespace karvo

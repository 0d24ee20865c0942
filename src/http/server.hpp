#pragma once

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <expected>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "src/http/request_guard.hpp"
#include "src/http/route_table.hpp"
#include "src/http/router.hpp"

namespace karvo {

// What every connection shares: the router and the guard that runs before it.
struct HttpService {
    Router router;
    std::shared_ptr<GuardState> guard;
};

struct ServerSetup {
    boost::asio::ip::tcp::endpoint bind;
    HandlerMap handlers;
    std::vector<std::string> guard_names;  // from guard_names() or guard_names_from_system()
    AddressSource address_source;
    // Called once if serving ends, with the reason.
    std::function<void(const std::string&)> on_stop;
};

// Binds the listener (reuse-address, backlog 128, close-on-exec), builds the guard with the
// bound port and primes its host cache, builds the router and starts serving on `io`; the
// caller runs `io`. Gives the bound address, or the "listen {}: {}" text on failure.
std::expected<boost::asio::ip::tcp::endpoint, std::string> start_server(boost::asio::io_context& io,
                                                                        ServerSetup setup);

// The listening socket alone, for callers that build the service themselves.
std::expected<boost::asio::ip::tcp::acceptor, std::string> bind_listener(
    boost::asio::io_context& io, const boost::asio::ip::tcp::endpoint& bind);
// Accepts until the listener fails for good; each connection runs as its own task.
void serve(boost::asio::ip::tcp::acceptor acceptor, std::shared_ptr<const HttpService> service,
           std::function<void(const std::string&)> on_stop);

}  // namespace karvo

#pragma once

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <expected>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "src/http/connection_limits.hpp"
#include "src/http/request_guard.hpp"
#include "src/http/route_table.hpp"
#include "src/http/router.hpp"

namespace karvo {

// What every connection shares: the router and the guard that runs before it.
struct HttpService {
    Router router;
    std::shared_ptr<GuardState> guard;
    ConnectionLimits limits;
};

// Ends accepting from any thread: the listener closes, connections already open go on, and
// `on_stop` is not called for it.
class AcceptSwitch {
  public:
    void close();
    // The server's side: how to close its listener. False when the switch was closed before.
    bool arm(std::function<void()> close);
    bool closed() const;

  private:
    mutable std::mutex mutex_;
    bool closed_ = false;
    std::function<void()> close_;  // set once serving starts
};

struct ServerSetup {
    boost::asio::ip::tcp::endpoint bind;
    HandlerMap handlers;
    std::vector<std::string> guard_names;  // from guard_names() or guard_names_from_system()
    AddressSource address_source;
    ConnectionLimits limits;
    // Called once if serving ends, with the reason.
    std::function<void(const std::string&)> on_stop;
    // When given, closes the listener on demand.
    std::shared_ptr<AcceptSwitch> accept_switch;
};

// Binds the listener (reuse-address, backlog 128, close-on-exec), builds the guard with the
// bound port and primes its host cache, builds the router and starts serving on `io`; the
// caller runs `io`. Gives the bound address, or the "listen {}: {}" text on failure.
std::expected<boost::asio::ip::tcp::endpoint, std::string> start_server(boost::asio::io_context& io,
                                                                        ServerSetup setup);

// The listening socket alone, for callers that build the service themselves.
std::expected<boost::asio::ip::tcp::acceptor, std::string> bind_listener(
    boost::asio::io_context& io, const boost::asio::ip::tcp::endpoint& bind);
// Accepts until the listener fails for good or the switch closes it; each connection runs as
// its own task.
void serve(boost::asio::ip::tcp::acceptor acceptor, std::shared_ptr<const HttpService> service,
           std::function<void(const std::string&)> on_stop,
           std::shared_ptr<AcceptSwitch> accept_switch = nullptr);

}  // namespace karvo

#pragma once

#include <boost/asio/awaitable.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <memory>

namespace karvo {

struct HttpService;

// Serves one connection: HTTP/1.1 and 1.0 with keep-alive, one request at a time.
boost::asio::awaitable<void> run_session(boost::asio::ip::tcp::socket socket,
                                         std::shared_ptr<const HttpService> service);

}  // namespace karvo

#pragma once

#include <boost/asio/awaitable.hpp>
#include <cstddef>
#include <functional>

#include "src/http/http_message.hpp"

namespace karvo {

// A route handler: runs as a coroutine on the server's executor and gives the answer. The
// request carries the decoded path parameters, the peer's address and, for routes that take
// a body, the whole body.
using Handler = std::function<boost::asio::awaitable<Response>(Request&)>;

inline constexpr std::size_t kDefaultBodyLimit = 2'097'152;
// Background images and skin archives: 8 MiB plus room for the multipart-free framing.
inline constexpr std::size_t kLargeBodyLimit = 8'389'632;

// A handler's answer that is ready at once.
boost::asio::awaitable<Response> answer_now(Response response);

struct RouteOptions {
    // Whether the handler reads the body; the server reads it (up to body_limit) only then.
    bool reads_body = false;
    std::size_t body_limit = kDefaultBodyLimit;
};

}  // namespace karvo

#pragma once

#include <boost/asio/awaitable.hpp>
#include <optional>
#include <string>

namespace karvo {

// A response body written in pieces as they come (event streams). The server writes each
// piece as soon as it is given and ends the answer when `next` gives nothing or the client
// has gone.
class BodyStream {
  public:
    virtual ~BodyStream() = default;
    virtual boost::asio::awaitable<std::optional<std::string>> next() = 0;
    // The next piece when it is already there, without waiting; nothing otherwise (also at the
    // end, which `next` then reports). Lets the server send what has piled up in one write.
    virtual std::optional<std::string> next_ready() { return std::nullopt; }
};

}  // namespace karvo

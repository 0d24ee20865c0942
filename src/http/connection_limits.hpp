#pragma once

#include <chrono>
#include <cstddef>

namespace karvo {

// How long a connection may keep the server waiting, and how large a head may be. A client
// that stays silent past a deadline loses its connection, so that idle or slow connections
// cannot use up the process's descriptors.
struct ConnectionLimits {
    // From the connection's start, or from the first byte of a later request, to the end of
    // the request's head.
    std::chrono::milliseconds head{std::chrono::seconds(30)};
    // The longest wait for the next bytes of a body.
    std::chrono::milliseconds body_progress{std::chrono::seconds(30)};
    // The longest wait for the next request on a kept-alive connection.
    std::chrono::milliseconds keep_alive{std::chrono::seconds(60)};
    // The longest time one answer (or one event-stream piece) may take to be written.
    std::chrono::milliseconds write{std::chrono::seconds(60)};
    // The request line and header fields together; also the bound on what is buffered of a
    // chunked body's framing at once, so a trailer section is held to the same size.
    std::size_t head_bytes = 8192;
};

}  // namespace karvo

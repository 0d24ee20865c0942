/*
 * Builds the 200 answer for an event stream, with event-stream type, no-cache, and the body as its
 * stream.
 */
#include "src/http/event_stream.hpp"

namespace karvo {

Response event_stream_reply(std::shared_ptr<BodyStream> body) {
    Response r;
    r.status = 200;
    r.set_header("content-type", "text/event-stream");
    r.set_header("cache-control", "no-cache");
    r.stream = std::move(body);
    return r;
}

}  // namespace karvo

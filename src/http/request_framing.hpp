#pragma once

#include <optional>

#include "src/http/http_message.hpp"

namespace karvo {

// Refuses a request whose head cannot be served as it is framed, before the guard sees it:
// 400 for a target that is not origin-form or for two Host fields that differ, 501 for a
// transfer coding other than "chunked" alone. Plain text, the status's reason phrase.
std::optional<Response> framing_refusal(const Request& request);

// Answers for a head or a trailer section over the head limit (431), and for a head that
// cannot be read (400).
Response head_too_large_reply();
Response malformed_request_reply();

}  // namespace karvo

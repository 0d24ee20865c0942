#pragma once

#include <boost/beast/http/empty_body.hpp>
#include <boost/beast/http/message.hpp>

#include "src/http/http_message.hpp"

namespace karvo {

// Our request record from a parsed head: method and target as sent, the path ("/" when empty)
// and the query split at the first "?", header names in lower case.
Request request_from_head(const boost::beast::http::request<boost::beast::http::empty_body>& head,
                          const PeerAddress& peer);

}  // namespace karvo

/*
 * Turns a parsed Beast request head and its peer address into the Request record used by the
 * handlers.
 */
#include "src/http/request_from_head.hpp"

namespace karvo {

Request request_from_head(const boost::beast::http::request<boost::beast::http::empty_body>& head,
                          const PeerAddress& peer) {
    Request r;
    r.method = std::string(head.method_string());
    r.target = std::string(head.target());
    const auto question = r.target.find('?');
    r.path = r.target.substr(0, question);
    // A target such as "?a=1" has an empty path before the "?", which becomes "/"; its query is
    // "a=1".
    if (r.path.empty()) r.path = "/";
    if (question != std::string::npos) r.query = r.target.substr(question + 1);
    for (const auto& field : head)
        r.headers.push_back({lower_ascii(field.name_string()), std::string(field.value())});
    r.peer = peer;
    return r;
}

}  // namespace karvo

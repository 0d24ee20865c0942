#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace karvo {

// Our own request and response records, so that handlers never see the HTTP library.

struct HttpHeader {
    std::string name;  // lower-case
    std::string value;
};

struct PeerAddress {
    std::string ip;  // dotted decimal or RFC 5952 text
    std::uint16_t port = 0;
};

struct Request {
    std::string method;  // as sent, e.g. "GET"
    std::string target;  // as sent
    std::string path;    // the target's path part, "/" when empty
    std::string query;   // the text after the first "?", empty when none
    std::vector<HttpHeader> headers;
    // Path parameters of the matched route, percent-decoded, in pattern order.
    std::vector<std::pair<std::string, std::string>> params;
    std::string body;  // read only for routes that take a body
    PeerAddress peer;

    // The first header of that name (names compare ASCII case-insensitively).
    std::optional<std::string_view> header(std::string_view name) const;
    std::optional<std::string_view> param(std::string_view name) const;
};

class BodyStream;

struct Response {
    std::uint16_t status = 200;
    std::vector<HttpHeader> headers;
    // Bytes shared with other answers (a read route's kept answer), sent first and never copied
    // for one request; `body` follows them.
    std::shared_ptr<const std::string> shared_body;
    std::string body;
    // When set, the body is produced piece by piece after the head (event streams); `body`
    // is then ignored. A HEAD request never runs it.
    std::shared_ptr<BodyStream> stream;

    Response& set_header(std::string name, std::string value);
    std::optional<std::string_view> header(std::string_view name) const;
    // The body as sent: the shared bytes, then `body`.
    std::size_t body_size() const;
    std::string whole_body() const;
};

inline constexpr std::string_view kPlainTextType = "text/plain; charset=utf-8";

// Status with an empty body and no content type.
Response empty_reply(std::uint16_t status);
// Status with a "text/plain; charset=utf-8" body.
Response text_reply(std::uint16_t status, std::string text);

bool iequals_ascii(std::string_view a, std::string_view b);
std::string lower_ascii(std::string_view text);

}  // namespace karvo

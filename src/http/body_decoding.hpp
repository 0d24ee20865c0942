#pragma once

#include <expected>
#include <optional>
#include <string_view>
#include <utility>

#include "core/json/values.hpp"
#include "src/http/error_replies.hpp"
#include "src/http/http_message.hpp"

namespace karvo {

// Whether a Content-Type names JSON: "application/json" or "application/…+json", parameters
// allowed, letter case ignored.
bool is_json_media_type(std::optional<std::string_view> content_type);

// The framework's checks before a record is read: 415 for a media type other than JSON (also
// when no body was sent), then 400 for a body that is not one well-formed JSON document
// (empty, cut short, bad syntax, or trailing text). Nothing when the record may be read.
std::optional<Response> json_body_precheck(const Request& request);

// The answer to a failed record reader after the precheck passed: 422 for a document of the
// wrong shape, 400 for a syntax fault the reader found itself (its nesting limit).
Response json_body_refusal(const core::json::ReadError& error);

// Framework decoding: the record, or the plain-text rejection to send in place of the
// handler's answer. `read(reader, record)` reads one value into the record.
template <class T, class F>
std::expected<T, Response> decode_json_body(const Request& request, F&& read) {
    if (auto refused = json_body_precheck(request)) return std::unexpected(std::move(*refused));
    auto record = core::json::read_document_as<T>(request.body, std::forward<F>(read));
    if (!record) return std::unexpected(json_body_refusal(record.error()));
    return std::move(*record);
}

// Own decoding: the handler reads the body bytes with the record's reader and answers any
// failure in its module's shape, here 400 {"error":"bad_request","message": message}.
Response bad_request_reply(std::string_view message);
// The manual-entry routes answer a body that does not decode as a refusal "bad_json".
Reject bad_json_reject(std::string_view message);

}  // namespace karvo

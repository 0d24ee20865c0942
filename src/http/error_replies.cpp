/*
 * Builds error responses: JSON objects for module and world errors, and plain-text rejections from
 * the route framework.
 */
#include "src/http/error_replies.hpp"

#include "src/http/json_reply.hpp"

namespace karvo {

namespace {

// For example, body_limit_reply gives 413 with "Failed to buffer the request body: length limit
// exceeded".
Response framework_rejection(std::uint16_t status, std::string_view lead, std::string_view detail) {
    std::string text(lead);
    text += ": ";
    text += detail;
    return text_reply(status, std::move(text));
}

}  // namespace

Response world_error_reply(std::uint16_t status, std::string_view text) {
    JsonValue body = JsonValue::object();
    // The text goes under "error" alone, with no "message" key.
    body["error"] = std::string(text);
    return json_reply(status, body);
}

Response api_error_reply(const ApiError& error) {
    JsonValue body = JsonValue::object();
    body["error"] = error.code;
    body["message"] = error.message;
    // Keys for unset optional fields are left out, not written as null.
    if (error.state) body["state"] = *error.state;
    if (error.id) body["id"] = *error.id;
    return json_reply(error.status, body);
}

Response reject_reply(const Reject& reject) {
    JsonValue body = JsonValue::object();
    body["error"] = reject.code;
    body["message"] = reject.message;
    // Without a current state neither key appears; with one, revision is always written and
    // observation_id is null when there is no id.
    if (reject.current) {
        const auto& cur = *reject.current;
        body["observation_id"] =
            cur.observation_id ? json_id(*cur.observation_id) : JsonValue(nullptr);
        body["revision"] = cur.revision;
    }
    return json_reply(reject.status, body);
}

Response body_limit_reply() {
    return framework_rejection(413, "Failed to buffer the request body", "length limit exceeded");
}

Response body_read_failed_reply(std::string_view cause) {
    return framework_rejection(400, "Failed to buffer the request body", cause);
}

Response json_content_type_reply() {
    // Has no detail, so it skips framework_rejection and its ": " separator.
    return text_reply(415, "Expected request with `Content-Type: application/json`");
}

Response json_syntax_reply(std::string_view detail) {
    return framework_rejection(400, "Failed to parse the request body as JSON", detail);
}

Response json_shape_reply(std::string_view detail) {
    return framework_rejection(422, "Failed to deserialize the JSON body into the target type",
                               detail);
}

Response query_rejection_reply(std::string_view detail) {
    return framework_rejection(400, "Failed to deserialize query string", detail);
}

Response invalid_url_reply(std::string_view reason) {
    return framework_rejection(400, "Invalid URL", reason);
}

}  // namespace karvo

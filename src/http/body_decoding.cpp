/*
 * Decides whether a request body is a readable JSON record and builds the replies for bodies that
 * are not.
 */
#include "src/http/body_decoding.hpp"

#include "src/http/request_guard.hpp"

namespace karvo {

bool is_json_media_type(std::optional<std::string_view> content_type) {
    if (!content_type) return false;
    const std::string essence = media_type_essence(*content_type);
    constexpr std::string_view kType = "application/";
    if (!essence.starts_with(kType)) return false;
    const std::string_view subtype = std::string_view(essence).substr(kType.size());
    // The length test needs a name before the suffix: "vnd.api+json" passes, a bare "+json" does
    // not.
    return subtype == "json" || (subtype.size() > 5 && subtype.ends_with("+json"));
}

std::optional<Response> json_body_precheck(const Request& request) {
    // The media type is checked first, so a wrong type with a broken body gets 415, not 400.
    if (!is_json_media_type(request.header("content-type"))) return json_content_type_reply();
    // skip_value walks the whole document without keeping it, so only its syntax is tested.
    auto syntax = core::json::read_document(request.body,
                                            [](core::json::Reader& r) { return r.skip_value(); });
    if (!syntax) return json_syntax_reply(syntax.error().text());
    return std::nullopt;
}

Response json_body_refusal(const core::json::ReadError& error) {
    if (error.category == core::json::ErrorCategory::Data) return json_shape_reply(error.text());
    return json_syntax_reply(error.text());
}

Response bad_request_reply(std::string_view message) {
    return api_error_reply(ApiError{400, "bad_request", std::string(message), {}, {}});
}

Reject bad_json_reject(std::string_view message) {
    return Reject{400, "bad_json", std::string(message), std::nullopt};
}

}  // namespace karvo

#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/base/ids.hpp"
#include "core/json/json_text.hpp"
#include "src/http/http_message.hpp"

namespace karvo {

// World routes: {"error": text}.
Response world_error_reply(std::uint16_t status, std::string_view text);

// A module's error: {"error": code, "message": text}, plus "state" (a control surface) or
// "id" (the conflicting record) where the module sets them.
struct ApiError {
    std::uint16_t status = 500;
    std::string code;
    std::string message;
    std::optional<JsonValue> state;
    std::optional<JsonValue> id;
};
Response api_error_reply(const ApiError& error);

// The state a refused client should reload.
struct CurrentState {
    std::uint64_t revision = 0;
    std::optional<core::ObservationId> observation_id;
};

struct Reject {
    std::uint16_t status = 400;
    std::string code;
    std::string message;
    std::optional<CurrentState> current;
};
// {"error", "message"}, plus "observation_id" (or null) and "revision" with a current state.
Response reject_reply(const Reject& reject);

// Rejections of the route framework, answered before a handler runs: plain text, a fixed
// leading text, ": " and the detail.
Response body_limit_reply();                              // 413
Response body_read_failed_reply(std::string_view cause);  // 400
Response json_content_type_reply();                       // 415
Response json_syntax_reply(std::string_view detail);      // 400
Response json_shape_reply(std::string_view detail);       // 422
Response query_rejection_reply(std::string_view detail);  // 400
Response invalid_url_reply(std::string_view reason);      // 400

}  // namespace karvo

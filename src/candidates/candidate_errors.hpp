#pragma once

#include <cstdint>
#include <string_view>

#include "src/http/http_message.hpp"

namespace karvo {

// {"error": code, "message": message} with the status.
Response candidate_error(std::uint16_t status, std::string_view code, std::string_view message);

// Writes "candidates: {error}" to standard error and answers 500 "internal" "内部错误".
Response candidate_internal_error(std::string_view error);

Response candidate_missing();  // 404 "missing"

}  // namespace karvo

/*
 * Builds the candidate API's error replies on top of api_error_reply, leaving its two extra fields
 * empty. The internal variant logs the detail to standard error and gives the client only a
 * generic message.
 */
#include "src/candidates/candidate_errors.hpp"

#include <fmt/format.h>

#include <cstdio>
#include <string>

#include "src/http/error_replies.hpp"

namespace karvo {

Response candidate_error(std::uint16_t status, std::string_view code, std::string_view message) {
    return api_error_reply(ApiError{status, std::string(code), std::string(message), {}, {}});
}

Response candidate_internal_error(std::string_view error) {
    const std::string line = fmt::format("candidates: {}\n", error);
    // The line is formatted first and written in one fwrite call.
    std::fwrite(line.data(), 1, line.size(), stderr);
    return candidate_error(500, "internal", "内部错误");
}

Response candidate_missing() {
    return candidate_error(404, "missing", "没有这个候选");
}

}  // namespace karvo

#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/base/ids.hpp"
#include "src/http/http_message.hpp"

namespace karvo {

// Percent-decodes a path segment; an escape that is not "%" and two hex digits stays as it
// is. Fails (with the reason) when the decoded bytes are not UTF-8.
std::expected<std::string, std::string> percent_decode_utf8(std::string_view text);

// The fields of a query string in order: pieces split at "&" (empty ones skipped), name and
// value split at the first "=", "+" read as a space, escapes decoded leniently and ill-formed
// UTF-8 replaced.
std::vector<std::pair<std::string, std::string>> parse_query(std::string_view query);

// A query field that must be given exactly once; otherwise the framework's 400 answer.
std::expected<std::string, Response> query_field(const Request& request, std::string_view name);
// A query field given at most once.
std::expected<std::optional<std::string>, Response> optional_query_field(const Request& request,
                                                                         std::string_view name);

// The "accept-language" value, or nothing when it is absent or holds a byte other than
// visible ASCII (space included) or a tab.
std::optional<std::string_view> accept_language_text(const Request& request);

// Typed path parameters; a value that does not parse gives the framework's 400 answer.
std::expected<std::string, Response> path_param(const Request& request, std::string_view name);
std::expected<core::u128, Response> path_param_u128(const Request& request, std::string_view name);
std::expected<std::int64_t, Response> path_param_i64(const Request& request, std::string_view name);

}  // namespace karvo

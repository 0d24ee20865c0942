#pragma once

#include <expected>
#include <string>
#include <string_view>

#include "core/url/url_error.hpp"

namespace karvo::core {

// The URL standard's "domain to ASCII" (not strict): an all-ASCII domain is only lower-cased;
// any other goes through UTS #46 to-ASCII with non-transitional processing, bidi and joiner
// checks, no hyphen, STD3 or length checks. Then an empty result or a forbidden domain code
// point fails. `domain` is UTF-8; invalid UTF-8 fails.
std::expected<std::string, UrlError> domain_to_ascii(std::string_view domain);

// The URL standard's forbidden host code points (opaque hosts) and forbidden domain code
// points (also C0 controls, '%' and DEL).
bool is_forbidden_host_code_point(char c);
bool is_forbidden_domain_code_point(char c);

}  // namespace karvo::core

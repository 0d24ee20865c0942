#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace karvo::core {

// A bare 8-4-4-4-12 hex UUID in either case, tolerating surrounding white space, trailing dots
// and one lower-case ".local" suffix. Braces and "uuid:" prefixes are refused.
bool is_uuid_text(std::string_view text);

// The trimmed, ASCII-lower-cased text when it is UUID text (any tolerated tail kept).
std::optional<std::string> normalize_uuid(std::string_view text);

// True when some 36-byte window on character boundaries is UUID text.
bool contains_uuid(std::string_view text);

}  // namespace karvo::core

namespace karvo::core {

// A random version-4 UUID from the system's random source, lower-case 8-4-4-4-12 text; none
// when the random source fails.
std::optional<std::string> random_uuid_v4();

}  // namespace karvo::core

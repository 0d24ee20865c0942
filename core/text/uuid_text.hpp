#pragma once

#include <array>
#include <cstdint>
#include <expected>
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

// The bytes as a version-4 UUID: version nibble 4, variant bits 10, written as 36 lower-case
// hex digits in 8-4-4-4-12 groups.
std::string uuid_v4_text(std::array<std::uint8_t, 16> bytes);

// A fresh random version-4 UUID from the system's random source; its error text when that
// source fails.
std::expected<std::string, std::string> random_uuid_v4();

}  // namespace karvo::core

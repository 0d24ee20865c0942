#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace karvo::core {

// True for characters with the Unicode White_Space property.
bool is_white_space(char32_t c);

// The text without leading and trailing White_Space characters; a view into `text`.
std::string_view trim_white_space(std::string_view text);

// Full Unicode lower-casing, independent of any locale (one character may become several;
// a final capital sigma becomes the final form). Invalid UTF-8 sequences become U+FFFD.
std::string unicode_lowercase(std::string_view text);

// The number of Unicode scalar values; each invalid UTF-8 sequence counts as one.
std::size_t count_scalar_values(std::string_view text);

bool is_valid_utf8(std::string_view bytes);

// True when a character is U+0000 to U+001F or U+007F to U+009F.
bool contains_control_character(std::string_view text);

// True when a character has the White_Space property.
bool contains_white_space(std::string_view text);

// The bytes as UTF-8 text, each invalid sequence (its maximal ill-formed part) replaced by U+FFFD.
std::string to_valid_utf8(std::string_view bytes);

}  // namespace karvo::core

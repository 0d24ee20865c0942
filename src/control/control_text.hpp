#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace karvo {

// Whether the text holds a C0 or C1 control character or DEL.
bool has_control_character(std::string_view text);

// The text without C0 and C1 control characters and DEL, cut to `max_characters`.
std::string strip_control_characters(std::string_view text, std::size_t max_characters);

}  // namespace karvo

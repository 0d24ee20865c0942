#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace karvo {

// Length of the well-formed UTF-8 sequence at the start of `text`, or 0 when it is not one
// (overlong forms, surrogates and code points above U+10FFFF are not well-formed).
std::size_t utf8_sequence_length(std::string_view text);

bool is_valid_utf8(std::string_view text);

// Replaces each ill-formed sequence with U+FFFD.
std::string replace_invalid_utf8(std::string_view text);

}  // namespace karvo

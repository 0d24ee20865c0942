#pragma once

#include <cstddef>
#include <string_view>

namespace karvo::core::json {

// Length of the well-formed UTF-8 sequence that starts `s` (non-empty), or 0 when it is
// ill-formed; then `bad` holds the length of its maximal ill-formed prefix (at least 1), the
// span that one U+FFFD replaces.
std::size_t utf8_sequence(std::string_view s, std::size_t& bad);

}  // namespace karvo::core::json

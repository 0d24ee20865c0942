#pragma once

#include <cstddef>
#include <string_view>

namespace karvo::core {

// Upper bounds on the text fields a person writes (labels, names, aliases, addresses), so a
// record that the world keeps and stores stays small.
inline constexpr std::size_t kMaxNameChars = 256;
inline constexpr std::size_t kMaxUrlChars = 4096;

// Whether `text` holds at most `limit` characters (code points of UTF-8; any other byte
// counts as one).
bool within_chars(std::string_view text, std::size_t limit);

}  // namespace karvo::core

#pragma once

#include <string>
#include <string_view>

namespace karvo {

// The identity of stored image bytes: their SHA-256 as 64 lower-case hexadecimal digits.
std::string icon_hash(std::string_view bytes);

}  // namespace karvo

#pragma once

#include <string>
#include <string_view>

namespace karvo::core {

// Trimmed, without trailing dots, ASCII-lower-cased, and one ".local" suffix removed.
std::string normalize_hostname(std::string_view text);

// Trimmed, every leading "uuid:" and then every leading "UUID:" removed, trimmed again and
// ASCII-lower-cased. Other spellings such as "Uuid:" stay (lower-cased).
std::string normalize_udn(std::string_view text);

}  // namespace karvo::core

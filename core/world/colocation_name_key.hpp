#pragma once

#include <string>
#include <string_view>

namespace karvo::core {

// The comparison key of a device name: trimmed, without trailing dots, ASCII-lower-cased,
// without one ".local" suffix, cut before the first " (" and trimmed again. Empty for an empty
// or all-dot name.
std::string colocation_name_key(std::string_view name);

}  // namespace karvo::core

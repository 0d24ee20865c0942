#pragma once

#include <string_view>

namespace karvo::core {

// TXT keys whose values may carry secrets and never reach an observation. The comparison is
// exact: callers lower-case the key first.
bool is_sensitive_key(std::string_view key);

}  // namespace karvo::core

#pragma once

#include <functional>
#include <map>
#include <string>

namespace karvo {

// One names table read whole: key text to name (or group id), in the byte order of the keys.
// Each load gives the caller its own copy.
using NamesMap = std::map<std::string, std::string, std::less<>>;

}  // namespace karvo

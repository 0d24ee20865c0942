#pragma once

#include <string>
#include <string_view>

namespace karvo::core {

// The version this build reports and compares against installed releases.
inline constexpr std::string_view kVersion = "0.1.0.000065";

// "karvo {version}" and a line feed, as `--version` prints it.
std::string version_line();

}  // namespace karvo::core

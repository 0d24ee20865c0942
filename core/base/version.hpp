#pragma once

#include <string>
#include <string_view>

namespace karvo::core {

// The version this build reports and compares against installed releases. It lives in one
// object file, so that a second executable can link the same libraries with another text.
extern const std::string_view kVersion;

// "karvo {version}" and a line feed, as `--version` prints it.
std::string version_line();

}  // namespace karvo::core

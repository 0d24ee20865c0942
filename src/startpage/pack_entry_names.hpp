#pragma once

#include <string_view>

namespace karvo {

// Whether an archive entry name could reach outside the folder it is unpacked into: a NUL
// byte, a name that begins at a root ("/", "\" or a drive letter such as "C:"), or a ".."
// component anywhere ("/" and "\" both separate components).
bool pack_name_escapes(std::string_view name);

// The name's last component ("/" and "\" both separate components).
std::string_view pack_name_last_component(std::string_view name);

// Whether the name's first component is "." ("./x" or ".\x").
bool pack_name_starts_with_dot_component(std::string_view name);

}  // namespace karvo

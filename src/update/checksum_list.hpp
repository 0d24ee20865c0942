#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "src/update/build_arch.hpp"

namespace karvo {

// "linux-{arch}.tar.gz": the release package of one architecture.
std::string package_name(std::string_view arch = kBuildArch);

// The lower-case digest that a SHA256SUMS list gives for `package`: the first line whose token
// before the first white space is 64 hexadecimal digits and whose rest, without leading white
// space and then leading "*" marks, is exactly the name. Lines end at LF, a CR before it
// dropped; invalid UTF-8 is replaced first. Nothing when no line names the package.
std::optional<std::string> listed_digest(std::string_view list, std::string_view package);

}  // namespace karvo

#pragma once

#include <string_view>

#include "core/base/enums.hpp"

namespace karvo::core {

// The display name of a capability that has no better name: "Files", "SSH", "Service", ...
std::string_view default_capability_name(CapabilityKind kind);

}  // namespace karvo::core

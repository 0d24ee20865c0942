#pragma once

#include <string_view>

#include "core/base/enums.hpp"

namespace karvo {

// The start-page group of a capability kind: "network", "storage", "development", "home",
// "application" or "unknown".
std::string_view capability_group(core::CapabilityKind kind);

}  // namespace karvo

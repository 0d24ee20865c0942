#pragma once

#include <optional>
#include <string_view>

#include "core/base/enums.hpp"

namespace karvo::core {

// The capability kind of a DNS-SD service type in any form; none when the type is no
// capability at all. An installed service catalog decides alone (a type it lacks is unknown);
// without one a built-in table does.
std::optional<CapabilityKind> classify_service_type(std::string_view service_type);

}  // namespace karvo::core

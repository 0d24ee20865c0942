#pragma once

#include <optional>
#include <string>

#include "core/base/ids.hpp"
#include "core/base/timestamp.hpp"
#include "core/world/world.hpp"
#include "src/stores/app_connection.hpp"

namespace karvo {

// Whether the user may open the capability: it must be in the world, and either a manual
// entry made it or the effective policy of the tested service is "allow". The scheme tested
// is `scheme` exactly when given (even empty), else the one of the endpoint the world would
// choose at `now`; its service type is that of the capability's first endpoint with that
// scheme. Takes the catalog lock twice and holds it only around each lookup.
bool launch_allowed(LockedConnection& catalog, const core::World& world,
                    core::CapabilityId capability, const std::optional<std::string>& scheme,
                    const core::Timestamp& now);

}  // namespace karvo

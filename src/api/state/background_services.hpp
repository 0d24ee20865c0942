#pragma once

#include <map>

#include "core/base/ids.hpp"
#include "core/base/timestamp.hpp"
#include "core/catalog/policy_snapshot.hpp"
#include "core/json/json_text.hpp"
#include "core/world/world.hpp"

namespace karvo {

// Per entity, the denied DNS-SD service types announced by the observations that support it:
// an array of {"current", "policy": "deny", "service_type" (ASCII letters lowered), "total"}
// by service type. "total" counts the distinct instance names of every supporting
// observation, "current" those of observations live at `now`. Entities without any are left
// out.
std::map<core::EntityId, JsonValue> background_services(const core::World& world,
                                                        const core::PolicySnapshot& policies,
                                                        const core::Timestamp& now);

}  // namespace karvo

#pragma once

// What the world views use of the icon store: one snapshot of the icon assignments per
// request and the rules that pick the icon shown. The icon store itself comes with icon
// fetching; until then no target has an assignment.

#include <optional>
#include <string>

#include "core/world/records.hpp"
#include "core/world/world.hpp"
#include "src/http/json_text.hpp"
#include "src/stores/app_connection.hpp"

namespace karvo {

struct IconAssignments {};

// Every assignment, read under the icon store's lock; a failed read gives none.
IconAssignments icon_assignments(const SharedConnection& icons_db);

// The entity's icon hash; none without an assignment or when it is unverified.
std::optional<std::string> entity_icon(const IconAssignments& icons, const core::Entity& entity);

struct CapabilityIcon {
    std::optional<std::string> shown;
    std::optional<std::string> pending;
};
CapabilityIcon capability_icon(const IconAssignments& icons, const core::World& world,
                               const core::Capability& capability);

// Sets "icon", "icon_pending" and "icon_origin" of a capability object.
void write_icon_fields(JsonValue& object, const IconAssignments& icons, const core::World& world,
                       const core::Capability& capability);

}  // namespace karvo

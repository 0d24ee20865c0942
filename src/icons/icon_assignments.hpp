#pragma once

// What the answers use of the icon store: one snapshot of the icon assignments per answer and
// the rules that pick the icon shown.

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/json/json_text.hpp"
#include "core/world/records.hpp"
#include "core/world/world.hpp"
#include "src/stores/app_connection.hpp"

namespace karvo {

// The icon a target shows and where that choice came from.
struct IconChoice {
    std::string hash;
    std::string origin;
};

// Every assignment row, indexed by (kind, id) and by (kind, locator); a later row with the same
// key replaces an earlier one. Read-only once built.
struct IconAssignments {
    std::map<std::pair<std::string, std::string>, IconChoice, std::less<>> by_id;
    std::map<std::pair<std::string, std::string>, IconChoice, std::less<>> by_locator;

    // The row of (kind, id), else that of (kind, locator); the id wins.
    std::optional<IconChoice> get(std::string_view kind, std::string_view id,
                                  std::string_view locator) const;
};

// Every assignment, read under the icon store's lock; a failed read gives none.
IconAssignments icon_assignments(const SharedConnection& icons_db);

// The entity's icon hash; none without an assignment or when it is unverified.
std::optional<std::string> entity_icon(const IconAssignments& icons, const core::Entity& entity);

struct CapabilityIcon {
    std::optional<std::string> shown;
    std::optional<std::string> pending;
    std::optional<std::string> origin;  // of the capability's own assignment
};
CapabilityIcon capability_icon(const IconAssignments& icons, const core::World& world,
                               const core::Capability& capability);

// Sets "icon", "icon_pending" and "icon_origin" of a capability object.
void write_icon_fields(JsonValue& object, const IconAssignments& icons, const core::World& world,
                       const core::Capability& capability);

}  // namespace karvo

#pragma once

#include <cstddef>
#include <span>
#include <utility>
#include <vector>

#include "core/base/timestamp.hpp"
#include "core/facts/route_table.hpp"
#include "core/store/usage.hpp"
#include "core/world/world.hpp"
#include "src/api/names/names_map.hpp"
#include "src/api/views/capability_view_context.hpp"
#include "src/http/json_text.hpp"
#include "src/icons/icon_assignments.hpp"
#include "src/stores/app_state.hpp"

namespace karvo {

// The view of every listed capability (its entity in the world, neither absorbed nor
// forgotten), in id order.
JsonValue capabilities_json(const AppState& state, const core::World& world);
// The same at a given time and with given routes (the kernel's table above).
JsonValue capabilities_json(const AppState& state, const core::World& world,
                            const core::Timestamp& now, std::vector<core::RouteRow> routes);

// One capability: its names, kind, group, presence, scheme to open, manual entry, control
// summary, endpoints and icon.
JsonValue capability_json(const CapabilityViewContext& context, const core::Capability& capability);

// One recently used capability as the start page lists it, with its last use.
struct LaunchTargetItem {
    core::Timestamp last_used_at;
    JsonValue target;
};

// Examines at most `limit` of `records`, in the given order; a record whose capability or
// entity has left the world yields nothing but still counts.
std::vector<LaunchTargetItem> launch_target_json(
    const AppState& state, const core::World& world, const NamesMap& capability_names,
    const IconAssignments& icons,
    std::span<const std::pair<core::CapabilityId, core::Usage>> records, std::size_t limit);

}  // namespace karvo

#pragma once

#include <cstddef>
#include <span>
#include <utility>
#include <vector>

#include "core/base/run_jobs.hpp"
#include "core/base/timestamp.hpp"
#include "core/facts/route_table.hpp"
#include "core/json/json_text.hpp"
#include "core/json/writer.hpp"
#include "core/store/usage.hpp"
#include "core/world/world.hpp"
#include "src/api/views/capability_view_context.hpp"
#include "src/icons/icon_assignments.hpp"
#include "src/names/names_map.hpp"
#include "src/stores/app_state.hpp"

namespace karvo {

// What the capabilities of one answer share, read from the stores once (each under its own
// lock, released at once).
CapabilityViewContext capability_view_context(const AppState& state, const core::World& world,
                                              const core::Timestamp& now,
                                              std::vector<core::RouteRow> routes);
// The array of every listed capability through that context.
void write_capability_list(core::json::CompactWriter& out, const CapabilityViewContext& context);
// The same text, written in `parts` jobs of neighbouring capabilities on `run`, which may run
// them at once.
void write_capability_list(core::json::CompactWriter& out, const CapabilityViewContext& context,
                           const core::RunJobs& run, std::size_t parts);

// A large list is written in parts at once: at most this many, each of at least this many
// capabilities.
inline constexpr std::size_t kCapabilityListParts = 4;
inline constexpr std::size_t kCapabilitiesPerPart = 2048;
// How many parts a list of this many capabilities is written in.
std::size_t capability_list_parts(std::size_t capabilities);

// The array of every listed capability (its entity in the world, neither absorbed nor
// forgotten), in id order, at `now` and with the kernel's routes.
void write_capabilities(core::json::CompactWriter& out, const AppState& state,
                        const core::World& world, const core::Timestamp& now,
                        std::vector<core::RouteRow> routes);
// The same as a tree (now, with the kernel's table), and at a given time and with given routes.
JsonValue capabilities_json(const AppState& state, const core::World& world);
JsonValue capabilities_json(const AppState& state, const core::World& world,
                            const core::Timestamp& now, std::vector<core::RouteRow> routes);

// One capability: its names, kind, group, presence, scheme to open, manual entry, control
// summary, endpoints and icon.
void write_capability(core::json::CompactWriter& out, const CapabilityViewContext& context,
                      const core::Capability& capability);
JsonValue capability_json(const CapabilityViewContext& context, const core::Capability& capability);

// One recently used capability as the start page lists it, with its last use.
struct LaunchTargetItem {
    core::Timestamp last_used_at;
    JsonValue target;
};

// Examines at most `limit` of `records`, in the given order; a record whose capability or
// entity has left the world yields nothing but still counts. The endpoint chosen at `now` is
// opened under the catalog's policies in `policy`.
std::vector<LaunchTargetItem> launch_target_json(
    const core::PolicySnapshot& policy, const core::World& world, const NamesMap& capability_names,
    const IconAssignments& icons,
    std::span<const std::pair<core::CapabilityId, core::Usage>> records, std::size_t limit,
    const core::Timestamp& now);

}  // namespace karvo

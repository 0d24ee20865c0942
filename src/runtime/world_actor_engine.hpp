#pragma once

// The engine operations the world actor runs, gathered in one place so the actor depends on a
// small surface of the world engine.

#include <optional>

#include "core/base/timestamp.hpp"
#include "core/world/records.hpp"
#include "core/world/world.hpp"
#include "src/runtime/world_messages.hpp"

namespace karvo {

// Applies one command; the revision rises by one on every call.
core::ApplyOutcome apply_world_command(core::World& world, core::WorldCommand command);

// The start-up passes, each telling whether it changed the world.
bool expire_due_observations(core::World& world, const core::Timestamp& now);
bool reclassify_unknown_capabilities(core::World& world);
bool startup_repair(core::World& world);

// What a launch of `capability` (whose endpoint list the caller may have narrowed) opens at
// `now`, or nothing when no endpoint qualifies.
std::optional<LaunchReply> launch_target(const core::World& world,
                                         const core::Capability& capability,
                                         const core::Timestamp& now);

}  // namespace karvo

#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "core/world/records.hpp"
#include "src/actor/world_messages.hpp"

namespace karvo {

// The event for one change notice: its kind and the ids that kind carries.
WorldEvent world_event(const core::WorldChange& change, std::uint64_t revision);

// "entity.upsert" without ids: something shown changed, without saying what.
WorldEvent bare_world_event(std::uint64_t revision);

// Whether readers need a new snapshot: what they see or the launch statistics changed, or a
// notice other than "observation.recorded" will make browsers reload.
bool needs_publication(bool projection_changed, bool usage_changed,
                       std::span<const core::WorldChange> changes);

// One event per notice in order; with no notice, one bare event when the projection changed,
// else none.
std::vector<WorldEvent> events_for(std::span<const core::WorldChange> changes,
                                   bool projection_changed, std::uint64_t revision);

}  // namespace karvo

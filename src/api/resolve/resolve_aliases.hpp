#pragma once

#include "core/resolve/resolve_matches.hpp"
#include "core/world/world.hpp"
#include "src/names/names_map.hpp"

namespace karvo {

// The user's device names by entity, for the entities that are neither absorbed nor
// forgotten; an empty map visits nothing.
core::DeviceNames device_alias_words(const core::World& world, const NamesMap& device_names);

// The user's service names by capability, for every capability whose entity is in the world
// (absorbed and forgotten ones included: the ranking skips those itself).
core::CapabilityNames capability_alias_words(const core::World& world,
                                             const NamesMap& capability_names);

}  // namespace karvo

#pragma once

#include <span>
#include <vector>

#include "core/world/world.hpp"

namespace karvo::core {

// `World::settle_entity` for each entity in turn, in the order given, leaving the world and the
// change list as those calls would; the walk over the whole active index that each settlement
// ends with runs once, after the last. Settling many entities at once (a large world whose
// devices went away together) then costs one walk instead of one per entity.
void settle_entities(World& world, std::span<const EntityId> entities,
                     bool drop_orphaned_observations, std::vector<WorldChange>& changes);

}  // namespace karvo::core

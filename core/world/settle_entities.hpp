#pragma once

#include <span>
#include <vector>

#include "core/world/world.hpp"

namespace karvo::core {

// `World::settle_entity` for each entity in turn, in the order given.
void settle_entities(World& world, std::span<const EntityId> entities,
                     bool drop_orphaned_observations, std::vector<WorldChange>& changes);

}  // namespace karvo::core

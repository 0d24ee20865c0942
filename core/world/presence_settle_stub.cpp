#include "core/world/world.hpp"

namespace karvo::core {

// Placeholder until entity settlement exists: an aged-out entity stays in the world.
// Remove this file when the real settle step is added.
void World::settle_entity(EntityId, bool, std::vector<WorldChange>&) {}

}  // namespace karvo::core

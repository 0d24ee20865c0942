#include <utility>

#include "core/world/world.hpp"

namespace karvo::core {

void World::unbind_identity_key(EntityId entity, const IdentityKey& key) {
    note_key_change(presence_schedule, entity, key);
    // Looked at before written, so that entries a published copy shares stay shared.
    if (auto it = std::as_const(key_owners).find(key);
        it != key_owners.end() && it->second == entity) {
        key_owners.erase(it);
    }
    if (auto it = std::as_const(entity_keys).find(entity);
        it != entity_keys.end() && it->second.contains(key)) {
        entity_keys.at(entity).erase(key);
    }
}

}  // namespace karvo::core

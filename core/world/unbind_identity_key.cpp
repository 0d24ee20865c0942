#include "core/world/world.hpp"

namespace karvo::core {

void World::unbind_identity_key(EntityId entity, const IdentityKey& key) {
    note_key_change(presence_schedule, entity, key);
    if (auto it = key_owners.find(key); it != key_owners.end() && it->second == entity) {
        key_owners.erase(it);
    }
    if (auto it = entity_keys.find(entity); it != entity_keys.end()) it->second.erase(key);
}

}  // namespace karvo::core

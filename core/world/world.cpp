#include "core/world/world.hpp"

#include <algorithm>
#include <utility>

#include "core/world/sort_orders.hpp"

namespace karvo::core {

void note_key_change(PresenceSchedule& schedule, EntityId entity, const IdentityKey& key) {
    if (schedule.in_pass) return;
    schedule.keyed.insert(entity);
    if (key.key_class != KeyClass::Address) return;
    if (auto ip = parse_ip_addr(key.value)) schedule.addresses.insert(*ip);
}

void World::bind_identity_key(EntityId entity, IdentityKey key) {
    // Everything is looked at before anything is written: ingest and the presence pass bind
    // keys that are mostly bound already, and a write marks the record (and copies it when a
    // snapshot shares it) even when it changes nothing.
    const auto owner = std::as_const(key_owners).find(key);
    if (owner != key_owners.end() && owner->second != entity) return;
    const auto held = std::as_const(entity_keys).find(entity);
    const bool in_set = held != entity_keys.end() && held->second.contains(key);
    const auto current = std::as_const(entities).find(entity);
    const bool in_list =
        current == entities.end() ||
        std::find(current->second.identity_keys.begin(), current->second.identity_keys.end(),
                  key) != current->second.identity_keys.end();
    if (owner != key_owners.end() && in_set && in_list) return;
    note_key_change(presence_schedule, entity, key);
    if (owner == key_owners.end()) key_owners.try_emplace(key, entity);
    if (!in_set) entity_keys[entity].insert(key);
    if (in_list) return;
    auto& list = entities.at(entity).identity_keys;
    // A sorted list takes the new key in its place; the sort (which also repairs an unsorted
    // list) costs a buffer per key, and the presence pass binds every address key each time.
    if (std::is_sorted(list.begin(), list.end())) {
        const auto at = std::upper_bound(list.begin(), list.end(), key);
        list.insert(at, std::move(key));
        return;
    }
    list.push_back(std::move(key));
    sort_identity_keys(list);
}

World copy_for_readers(World& world) {
    struct Restore {
        World& world;
        PresenceSchedule schedule;
        ~Restore() { world.presence_schedule = std::move(schedule); }
    } restore{world, std::exchange(world.presence_schedule, {})};
    return world;
}

void World::record_ambiguity(IdentityKey key, AmbiguityReason reason, std::vector<EntityId> ids,
                             std::vector<WorldChange>& changes) {
    sort_unique_ids(ids);
    AmbiguityRecord record{key.key_class, std::move(key.value), std::move(ids), reason};
    if (std::find(ambiguities.begin(), ambiguities.end(), record) != ambiguities.end()) return;
    ambiguities.push_back(std::move(record));
    changes.push_back(WorldChange::ambiguity_changed());
}

}  // namespace karvo::core

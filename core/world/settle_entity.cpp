#include <algorithm>
#include <set>
#include <vector>

#include "core/world/settle_entities.hpp"
#include "core/world/world.hpp"

namespace karvo::core {
namespace {

// Drops the entity from every ambiguity record, then every record left with fewer than two
// members. True when any record changed.
bool drop_from_ambiguities(SharedList<AmbiguityRecord>& shared, EntityId entity) {
    const bool named = std::any_of(shared.begin(), shared.end(), [&](const AmbiguityRecord& r) {
        return std::find(r.entities.begin(), r.entities.end(), entity) != r.entities.end();
    });
    if (!named) return false;
    std::vector<AmbiguityRecord>& ambiguities = shared.edit();
    bool changed = false;
    for (auto& record : ambiguities) {
        changed |= std::erase(record.entities, entity) > 0;
    }
    changed |= std::erase_if(ambiguities,
                             [](const AmbiguityRecord& r) { return r.entities.size() < 2; }) > 0;
    return changed;
}

// Everything of settling but the walk over the active index, which reads nothing the other
// steps write: a run of settlements needs it only once, after the last.
void settle_without_index_walk(World& world, EntityId entity, bool drop_orphaned_observations,
                               std::vector<WorldChange>& changes) {
    auto& support = world.support;
    auto& observations = world.observations;
    auto& capabilities = world.capabilities;
    auto& entity_keys = world.entity_keys;
    const std::set<CapabilityId> owned = world.capability_index().owned_by(entity);

    // Every edge whose subject is the entity, one of its locators, capabilities or endpoints.
    std::set<ObservationId> backing;
    auto drop = [&](const SupportSubject& subject) {
        for (ObservationId o : support.erase_subject(subject)) backing.insert(o);
    };
    drop(entity);
    for (const auto& [observation, ip] : support.locators_of(entity)) {
        backing.insert(observation);
        support.erase(SupportEdge{LocatorSubject{entity, ip}, observation});
    }
    for (CapabilityId id : owned) {
        drop(id);
        auto c = std::as_const(capabilities).find(id);
        if (c == capabilities.end()) continue;
        for (const auto& e : c->second.endpoints) drop(e.id);
    }

    if (drop_orphaned_observations) {
        for (ObservationId o : backing) {
            const auto [first, last] = support.of_observation(o);
            if (first == last) observations.erase(o);
        }
    }
    for (CapabilityId id : owned) capabilities.erase(id);

    if (auto it = entity_keys.find(entity); it != entity_keys.end()) {
        // Unbinding edits this very set: walk a copy.
        const std::set<IdentityKey> keys = it->second;
        for (const auto& key : keys) world.unbind_identity_key(entity, key);
        entity_keys.erase(entity);
    }
    world.entity_order.erase(entity);
    world.separations_touched |= erase_if(world.separations, [&](const auto& pair) {
                                     return pair.first == entity || pair.second == entity;
                                 }) > 0;

    if (drop_from_ambiguities(world.ambiguities, entity)) {
        changes.push_back(WorldChange::ambiguity_changed());
    }
    world.entities.erase(entity);
    changes.push_back(WorldChange::entity_forgotten(entity));
}

// Whatever the flag, no index entry may outlive its observation. A walk over the whole index.
void drop_index_entries_without_observation(World& world) {
    erase_if(world.active_index,
             [&](const auto& entry) { return !world.observations.contains(entry.second); });
}

}  // namespace

void World::settle_entity(EntityId entity, bool drop_orphaned_observations,
                          std::vector<WorldChange>& changes) {
    settle_without_index_walk(*this, entity, drop_orphaned_observations, changes);
    drop_index_entries_without_observation(*this);
}

void settle_entities(World& world, std::span<const EntityId> entities,
                     bool drop_orphaned_observations, std::vector<WorldChange>& changes) {
    if (entities.empty()) return;
    for (EntityId entity : entities) {
        settle_without_index_walk(world, entity, drop_orphaned_observations, changes);
    }
    drop_index_entries_without_observation(world);
}

}  // namespace karvo::core

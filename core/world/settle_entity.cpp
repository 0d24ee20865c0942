#include <algorithm>
#include <set>
#include <utility>
#include <vector>

#include "core/observe/fingerprint.hpp"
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

// Removes the observation and the index entry that names it. Payloads never change and the
// index is keyed by the fingerprint of the payload, so that entry can only sit under this
// observation's own key; and as observations leave the world only here, no other entry can be
// left naming a missing one. So the index is kept whole without walking it.
void drop_observation(World& world, ObservationId id) {
    const auto found = std::as_const(world.observations).find(id);
    if (found == world.observations.end()) return;
    const Observation& o = found->second;
    const auto entry = std::as_const(world.active_index)
                           .find(std::pair{o.source, observation_fingerprint(o.payload)});
    if (entry != world.active_index.end() && entry->second == id) world.active_index.erase(entry);
    world.observations.erase(id);
}

void settle_one(World& world, EntityId entity, bool drop_orphaned_observations,
                std::vector<WorldChange>& changes) {
    auto& support = world.support;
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
            if (first == last) drop_observation(world, o);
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

}  // namespace

void World::settle_entity(EntityId entity, bool drop_orphaned_observations,
                          std::vector<WorldChange>& changes) {
    settle_one(*this, entity, drop_orphaned_observations, changes);
}

void settle_entities(World& world, std::span<const EntityId> entities,
                     bool drop_orphaned_observations, std::vector<WorldChange>& changes) {
    for (EntityId entity : entities) settle_one(world, entity, drop_orphaned_observations, changes);
}

}  // namespace karvo::core

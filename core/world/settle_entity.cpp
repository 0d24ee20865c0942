#include <algorithm>
#include <set>
#include <vector>

#include "core/world/world.hpp"

namespace karvo::core {
namespace {

// Whether the edge's subject is the entity, one of its capabilities or endpoints, or one of its
// locators.
bool belongs_to(const SupportEdge& edge, EntityId entity, const std::set<CapabilityId>& caps,
                const std::set<EndpointId>& endpoints) {
    return std::visit(
        [&](const auto& s) {
            using S = std::decay_t<decltype(s)>;
            if constexpr (std::is_same_v<S, EntityId>) return s == entity;
            if constexpr (std::is_same_v<S, CapabilityId>) return caps.contains(s);
            if constexpr (std::is_same_v<S, EndpointId>) return endpoints.contains(s);
            if constexpr (std::is_same_v<S, LocatorSubject>) return s.entity == entity;
        },
        edge.subject);
}

bool names_observation(const std::set<SupportEdge>& support, ObservationId o) {
    return std::any_of(support.begin(), support.end(),
                       [&](const SupportEdge& edge) { return edge.observation == o; });
}

// Drops the entity from every ambiguity record, then every record left with fewer than two
// members. True when any record changed.
bool drop_from_ambiguities(std::vector<AmbiguityRecord>& ambiguities, EntityId entity) {
    bool changed = false;
    for (auto& record : ambiguities) {
        changed |= std::erase(record.entities, entity) > 0;
    }
    changed |= std::erase_if(ambiguities,
                             [](const AmbiguityRecord& r) { return r.entities.size() < 2; }) > 0;
    return changed;
}

}  // namespace

void World::settle_entity(EntityId entity, bool drop_orphaned_observations,
                          std::vector<WorldChange>& changes) {
    std::set<CapabilityId> owned;
    std::set<EndpointId> owned_endpoints;
    for (const auto& [id, capability] : capabilities) {
        if (capability.entity_id != entity) continue;
        owned.insert(id);
        for (const auto& e : capability.endpoints) owned_endpoints.insert(e.id);
    }

    std::set<ObservationId> backing;
    for (const auto& edge : support) {
        if (belongs_to(edge, entity, owned, owned_endpoints)) backing.insert(edge.observation);
    }
    erase_if(support, [&](const SupportEdge& edge) {
        return belongs_to(edge, entity, owned, owned_endpoints);
    });

    if (drop_orphaned_observations) {
        for (ObservationId o : backing) {
            if (!names_observation(support, o)) observations.erase(o);
        }
    }
    // Whatever the flag, no index entry may outlive its observation.
    std::erase_if(active_index,
                  [&](const auto& entry) { return !observations.contains(entry.second); });

    for (CapabilityId id : owned) capabilities.erase(id);

    if (auto it = entity_keys.find(entity); it != entity_keys.end()) {
        // Unbinding edits this very set: walk a copy.
        const std::set<IdentityKey> keys = it->second;
        for (const auto& key : keys) unbind_identity_key(entity, key);
        entity_keys.erase(entity);
    }
    entity_order.erase(entity);
    separations_touched |= std::erase_if(separations, [&](const auto& pair) {
                               return pair.first == entity || pair.second == entity;
                           }) > 0;

    if (drop_from_ambiguities(ambiguities, entity)) {
        changes.push_back(WorldChange::ambiguity_changed());
    }
    entities.erase(entity);
    changes.push_back(WorldChange::entity_forgotten(entity));
}

}  // namespace karvo::core

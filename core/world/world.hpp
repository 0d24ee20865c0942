#pragma once

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "core/base/identity_key.hpp"
#include "core/base/ids.hpp"
#include "core/observe/observation.hpp"
#include "core/world/ambiguity.hpp"
#include "core/world/records.hpp"

namespace karvo::core {

struct StoredRows;  // core/store/stored_rows.hpp

// The whole in-memory world. A plain value: copying it makes a deep, independent clone. Every
// map and set iterates in ascending key order.
struct World {
    u128 next_id = 1;  // shared by observations, entities, capabilities and endpoints
    std::uint64_t revision = 0;
    std::vector<AmbiguityRecord> ambiguities;  // oldest first
    std::map<EntityId, Entity> entities;
    std::map<CapabilityId, Capability> capabilities;
    std::map<ObservationId, Observation> observations;
    std::set<SupportEdge> support;
    std::set<std::pair<EntityId, EntityId>> separations;  // smaller id first

    // Rebuilt at load, not saved.
    std::map<std::pair<std::string, std::string>, ObservationId> active_index;  // (source, fp)
    std::map<IdentityKey, EntityId> key_owners;
    std::map<EntityId, std::set<IdentityKey>> entity_keys;
    std::map<EntityId, std::int64_t> entity_order;  // creation time in whole Unix seconds

    // Assembles the saved rows and rebuilds what is not saved: the live observations' index at
    // `now`, the key bindings of active entities (the larger id wins a key listed twice), the
    // creation order, and each entity's aliases. A next id of 0, or one not above every id in
    // the rows, is raised.
    static World from_stored_rows(StoredRows rows, const Timestamp& now);

    // The next id of the shared id space.
    u128 take_id() { return next_id++; }

    // Gives the key to the entity unless another entity owns it: binding never moves a key.
    // The entity's key list (when the entity exists) stays sorted and free of repeats.
    void bind_identity_key(EntityId entity, IdentityKey key);

    // Records an open conflict unless an equal record is already listed; the ids are sorted
    // and de-duplicated first. Pushes AmbiguityChanged exactly when it appends.
    void record_ambiguity(IdentityKey key, AmbiguityReason reason, std::vector<EntityId> entities,
                          std::vector<WorldChange>& changes);
};

}  // namespace karvo::core

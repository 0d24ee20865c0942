#pragma once

#include <algorithm>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "core/base/identity_key.hpp"
#include "core/base/identity_key_sort.hpp"
#include "core/base/ids.hpp"
#include "core/facts/neighbor_order.hpp"
#include "core/world/record_map.hpp"
#include "core/world/records.hpp"

namespace karvo::core {

// Every sort here is stable: elements that compare equal keep their input order. Texts
// compare by unsigned bytes (a prefix first); ids as unsigned numbers; times to the nanosecond.

// Ascending ids.
template <class IdT>
void sort_ids(std::vector<IdT>& ids) {
    std::stable_sort(ids.begin(), ids.end());
}
// Ascending ids, each once.
template <class IdT>
void sort_unique_ids(std::vector<IdT>& ids) {
    sort_ids(ids);
    ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
}

// Oldest entity first by `created_at`; an id without an entity counts as created at
// 9999-01-01T00:00:00Z.
void sort_entity_ids_by_creation(std::vector<EntityId>& ids,
                                 const RecordMap<EntityId, Entity>& entities);

// By entity id, then the text lists element by element (a prefix list first).
void sort_identity_bindings(std::vector<std::pair<EntityId, std::vector<std::string>>>& bindings);

// Replay order: time (an Observe's first_seen_at, a Decide's at, a Tick's now); at one instant
// Decide before Observe (and a Tick last); then the observation id or the decision's first id.
void sort_world_commands(std::vector<WorldCommand>& commands);

void sort_endpoints_by_id(std::vector<Endpoint>& endpoints);

void sort_observation_pairs_by_id(std::vector<std::pair<ObservationId, Observation>>& rows);

}  // namespace karvo::core

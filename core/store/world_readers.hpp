#pragma once

// Readers of the world tables. Each runs one statement over its whole table, reads every
// column of a row before checking it, and ends at the first value that does not read back,
// naming it in the error. None writes.

#include <map>
#include <set>
#include <vector>

#include "core/base/ids.hpp"
#include "core/base/persistent_map.hpp"
#include "core/observe/observation.hpp"
#include "core/store/sqlite.hpp"
#include "core/store/store_error.hpp"
#include "core/world/records.hpp"

namespace karvo::core {

// `entities`, then `identity_keys` (each list sorted), then `locators` (in row order).
StoreResult<PersistentMap<EntityId, Entity>> load_entities(sqlite::Connection& connection);

// `capabilities`, then `endpoints` (each list sorted by endpoint id).
StoreResult<PersistentMap<CapabilityId, Capability>> load_capabilities(
    sqlite::Connection& connection);

// `observations`, in the order the database returns them.
StoreResult<std::vector<Observation>> load_observations(sqlite::Connection& connection);
// The same rows by id; a later row with the same id replaces an earlier one.
StoreResult<PersistentMap<ObservationId, Observation>> load_observation_map(
    sqlite::Connection& connection);

// `observation_support`.
StoreResult<std::vector<SupportEdge>> load_support(sqlite::Connection& connection);

// `decisions`, by time, then decision id.
StoreResult<std::vector<Decision>> load_decisions(sqlite::Connection& connection);

}  // namespace karvo::core

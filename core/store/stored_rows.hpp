#pragma once

#include <cstdint>
#include <map>
#include <set>
#include <utility>
#include <vector>

#include "core/base/ids.hpp"
#include "core/base/persistent_map.hpp"
#include "core/identity/ambiguity.hpp"
#include "core/observe/observation.hpp"
#include "core/world/records.hpp"

namespace karvo::core {

// The saved world as the loader reads it, before the fields that are not saved are rebuilt.
// Entities come with their identity keys and locators and without aliases.
struct StoredRows {
    u128 next_id = 1;
    std::uint64_t revision = 0;
    std::vector<AmbiguityRecord> ambiguities;
    // Read straight into the world's own containers: no second copy of a record is made and
    // dropped while loading (its holes would stay in the heap).
    PersistentMap<EntityId, Entity> entities;
    PersistentMap<CapabilityId, Capability> capabilities;
    PersistentMap<ObservationId, Observation> observations;
    std::vector<SupportEdge> support;  // any order; a repeated edge counts once
    std::set<std::pair<EntityId, EntityId>> separations;
};

}  // namespace karvo::core

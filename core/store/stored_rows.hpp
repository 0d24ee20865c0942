#pragma once

#include <cstdint>
#include <map>
#include <set>
#include <utility>
#include <vector>

#include "core/base/ids.hpp"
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
    std::map<EntityId, Entity> entities;
    std::map<CapabilityId, Capability> capabilities;
    std::map<ObservationId, Observation> observations;
    std::set<SupportEdge> support;
    std::set<std::pair<EntityId, EntityId>> separations;
};

}  // namespace karvo::core

#pragma once

#include <cstdint>
#include <map>
#include <set>
#include <utility>

#include "core/base/identity_key.hpp"
#include "core/base/ids.hpp"
#include "core/base/persistent_map.hpp"

namespace karvo::core {

// The world's derived identity indexes, as identity matching reads them. Copies of the world
// share them (see PersistentMap).
using KeyOwners = PersistentMap<IdentityKey, EntityId>;
using EntityKeys = PersistentMap<EntityId, std::set<IdentityKey>>;
using Separations = PersistentSet<std::pair<EntityId, EntityId>>;  // smaller id first
using EntityOrder = PersistentMap<EntityId, std::int64_t>;  // creation second; lower is older

}  // namespace karvo::core

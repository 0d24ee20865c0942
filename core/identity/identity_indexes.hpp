#pragma once

#include <cstdint>
#include <map>
#include <set>
#include <utility>

#include "core/base/identity_key.hpp"
#include "core/base/ids.hpp"

namespace karvo::core {

// The world's derived identity indexes, as identity matching reads them.
using KeyOwners = std::map<IdentityKey, EntityId>;
using EntityKeys = std::map<EntityId, std::set<IdentityKey>>;
using Separations = std::set<std::pair<EntityId, EntityId>>;  // smaller id first
using EntityOrder = std::map<EntityId, std::int64_t>;         // creation second; lower is older

}  // namespace karvo::core

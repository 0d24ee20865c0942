#pragma once

#include <cstddef>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "core/base/ids.hpp"
#include "core/base/timestamp.hpp"
#include "core/json/fn_ref.hpp"
#include "core/resolve/resolve_hit.hpp"
#include "core/resolve/resolve_query.hpp"
#include "core/resolve/resolve_rank.hpp"
#include "core/world/world.hpp"

namespace karvo::core {

inline constexpr std::size_t kMaxResolveHits = 20;

// The user's own names for devices and capabilities.
using DeviceNames = std::map<EntityId, std::string>;
using CapabilityNames = std::map<CapabilityId, std::string>;

// The launch statistic of a capability, or none when it was never launched.
using UsageLookup = json::FnRef<std::optional<ResolveUsage>(CapabilityId)>;

// Scores every capability of the world's live entities against the query: at most
// kMaxResolveHits hits, best score first, then ascending capability id. No tokens, no hits.
std::vector<ResolveHit> rank_resolve_matches(const World& world, UsageLookup usage,
                                             const ResolveQuery& query, Timestamp now,
                                             const DeviceNames& device_names,
                                             const CapabilityNames& capability_names);

}  // namespace karvo::core

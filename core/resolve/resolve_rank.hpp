#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "core/base/enums.hpp"
#include "core/base/ids.hpp"
#include "core/base/timestamp.hpp"
#include "core/resolve/query_words.hpp"
#include "core/resolve/resolve_hit.hpp"
#include "core/resolve/resolve_query.hpp"
#include "core/world/records.hpp"

namespace karvo::core {

// The capability kind a scheme word implies; none for "http", "https" and any other text.
std::optional<CapabilityKind> scheme_kind(std::string_view scheme);

// The group a capability kind belongs to; none for application and unknown.
std::optional<QueryGroup> kind_group(CapabilityKind kind);

// The launch statistic of one capability.
struct ResolveUsage {
    std::uint32_t use_count = 0;
    Timestamp last_used_at;
};

// What ranking reads of one capability, its entity, the user's names for them and its usage.
// Views only: the caller keeps the texts alive while the candidate is scored.
struct ResolveCandidate {
    CapabilityId capability;
    EntityId entity;
    CapabilityKind kind = CapabilityKind::Unknown;
    Presence presence = Presence::Absent;
    std::string_view name;         // the capability's own name
    std::string_view entity_name;  // the entity's display name
    std::span<const std::string> entity_aliases;
    std::span<const Endpoint> endpoints;              // in endpoint order
    std::optional<std::string_view> device_name;      // the user's name for the entity
    std::optional<std::string_view> capability_name;  // the user's name for the capability
    std::optional<ResolveUsage> usage;
};

// Scores one capability against every token of the query; nothing when a token is not
// satisfied. The score is summed wide and clamped to the signed 32-bit range.
std::optional<ResolveHit> score_resolve_candidate(const ResolveQuery& query,
                                                  const ResolveCandidate& candidate, Timestamp now);

// The scheme a typed scheme word also stands for ("cifs" and "smb", "vnc" and "rfb"); empty
// for any other word.
std::string_view scheme_alias(std::string_view scheme);

}  // namespace karvo::core

#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "core/base/ids.hpp"

namespace karvo::core {

// Why a capability earned points; the code is also the declared order.
enum class MatchReason : std::uint8_t {
    ExactAlias,
    ExactName,
    Prefix,
    Substring,
    Kind,
    Group,
    Protocol,
    Presence,
    Recency,
    Frequency,
};

// The variant name, which is also what the resolve route writes: "ExactAlias", "Recency", ...
std::string_view match_reason_text(MatchReason reason);

struct ResolveHit {
    CapabilityId capability;
    EntityId entity;
    std::vector<MatchReason> reasons;  // in the order they were earned
    std::int32_t score = 0;

    friend bool operator==(const ResolveHit&, const ResolveHit&) = default;
};

// Stable: score descending (as signed numbers), then capability id ascending.
void sort_resolve_hits(std::vector<ResolveHit>& hits);

}  // namespace karvo::core

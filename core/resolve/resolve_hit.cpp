/*
 * Gives each match reason its display text and puts resolve hits in their output order.
 */
#include "core/resolve/resolve_hit.hpp"

#include <algorithm>

namespace karvo::core {

std::string_view match_reason_text(MatchReason reason) {
    switch (reason) {
        case MatchReason::ExactAlias:
            return "ExactAlias";
        case MatchReason::ExactName:
            return "ExactName";
        case MatchReason::Prefix:
            return "Prefix";
        case MatchReason::Substring:
            return "Substring";
        case MatchReason::Kind:
            return "Kind";
        case MatchReason::Group:
            return "Group";
        case MatchReason::Protocol:
            return "Protocol";
        case MatchReason::Presence:
            return "Presence";
        case MatchReason::Recency:
            return "Recency";
        case MatchReason::Frequency:
            return "Frequency";
    }
    // Reached only for a value outside the named enumerators, which yields an empty string.
    return "";
}

void sort_resolve_hits(std::vector<ResolveHit>& hits) {
    std::stable_sort(hits.begin(), hits.end(), [](const ResolveHit& a, const ResolveHit& b) {
        // Higher score comes first, and on an equal score the smaller capability id comes first;
        // std::stable_sort keeps the input order of hits equal in both.
        if (a.score != b.score) return a.score > b.score;
        return a.capability < b.capability;
    });
}

}  // namespace karvo::core

/*
 * Ranks every capability in the world against a parsed query. Each capability whose entity exists
 * and is active is packed into a ResolveCandidate with its names, endpoints and usage, then scored
 * by score_resolve_candidate. It is kept only when that returns a hit. The hits are then sorted
 * and cut to kMaxResolveHits.
 */
#include "core/resolve/resolve_matches.hpp"

namespace karvo::core {
namespace {

template <class Map, class Key>
std::optional<std::string_view> find_name(const Map& names, Key id) {
    const auto it = names.find(id);
    if (it == names.end()) return std::nullopt;
    return std::string_view(it->second);
}

}  // namespace

std::vector<ResolveHit> rank_resolve_matches(const World& world, UsageLookup usage,
                                             const ResolveQuery& query, Timestamp now,
                                             const DeviceNames& device_names,
                                             const CapabilityNames& capability_names) {
    std::vector<ResolveHit> hits;
    if (query.tokens.empty()) return hits;

    for (const auto& [id, capability] : world.capabilities) {
        const auto entity_it = world.entities.find(capability.entity_id);
        // A capability whose entity is missing or inactive is skipped before any scoring.
        if (entity_it == world.entities.end() || !entity_it->second.is_active()) continue;
        const Entity& entity = entity_it->second;

        ResolveCandidate candidate;
        candidate.capability = id;
        candidate.entity = capability.entity_id;
        candidate.kind = capability.kind;
        candidate.presence = capability.presence;
        candidate.name = capability.name;
        candidate.entity_name = entity.display_name;
        candidate.entity_aliases = entity.aliases;
        candidate.endpoints = capability.endpoints;
        candidate.device_name = find_name(device_names, capability.entity_id);
        candidate.capability_name = find_name(capability_names, id);
        candidate.usage = usage(id);
        if (auto hit = score_resolve_candidate(query, candidate, now)) {
            hits.push_back(std::move(*hit));
        }
    }

    sort_resolve_hits(hits);
    // The cut comes after sorting, so the hits kept are the best-ranked ones.
    if (hits.size() > kMaxResolveHits) hits.resize(kMaxResolveHits);
    return hits;
}

}  // namespace karvo::core

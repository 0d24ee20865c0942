/*
 * Answers read-only questions about the world: an entity by id, which endpoints are supported by a
 * live observation, which endpoint of a capability to use, and which unretracted manual
 * observation carries a pin. choose_endpoint prefers live endpoints and ranks them by scope, then
 * a non-IP locator before an IP one, then https, http and other schemes, with the id breaking
 * ties.
 */
#include <algorithm>
#include <set>
#include <tuple>
#include <variant>

#include "core/world/ingest_entry_pins.hpp"
#include "core/world/world.hpp"

namespace karvo::core {

namespace {

int scheme_rank(const std::string& scheme) {
    if (scheme == "https") return 0;
    if (scheme == "http") return 1;
    return 2;
}

// Smaller is better; the enum order of scopes is the preference order.
auto endpoint_rank(const Endpoint& e) {
    // Tuples compare left to right, so scope decides first; e.g. of two endpoints with equal scope
    // and locator, the https one ranks 0 against 1 for http and wins.
    return std::make_tuple(static_cast<int>(e.scope), e.locator == EndpointLocator::Ip,
                           scheme_rank(e.scheme), e.id);
}

}  // namespace

const Entity* World::entity(EntityId id) const {
    const auto it = entities.find(id);
    return it == entities.end() ? nullptr : &it->second;
}

std::set<EndpointId> World::live_supported_endpoints(const Timestamp& now,
                                                     const Capability* only) const {
    std::set<EndpointId> live;
    if (only) {
        // One capability: its endpoints' edges through the subject index, not every edge.
        for (const Endpoint& endpoint : only->endpoints) {
            // One live supporting observation is enough, so the search for this endpoint stops at
            // the first one found.
            for (const ObservationId id : support.observations_of(SupportSubject{endpoint.id})) {
                const auto o = observations.find(id);
                if (o != observations.end() && o->second.is_live(now)) {
                    live.insert(endpoint.id);
                    break;
                }
            }
        }
        return live;
    }
    for (const SupportEdge& edge : support) {
        const auto* endpoint = std::get_if<EndpointId>(&edge.subject);
        // Edges about other subjects, and endpoints already known live, are skipped without
        // looking up the observation.
        if (!endpoint || live.contains(*endpoint)) continue;
        const auto o = observations.find(edge.observation);
        if (o != observations.end() && o->second.is_live(now)) live.insert(*endpoint);
    }
    return live;
}

std::optional<Endpoint> World::choose_endpoint(const Capability& capability,
                                               const Timestamp& now) const {
    return choose_endpoint(capability, live_supported_endpoints(now, &capability));
}

std::optional<Endpoint> World::choose_endpoint(const Capability& capability,
                                               const std::set<EndpointId>& live) const {
    std::vector<const Endpoint*> candidates;
    for (const Endpoint& endpoint : capability.endpoints) {
        if (live.contains(endpoint.id)) candidates.push_back(&endpoint);
    }
    // With no live endpoint, the ranking runs over all endpoints, so a capability with any
    // endpoint yields one; only a capability without endpoints gives none.
    if (candidates.empty()) {
        for (const Endpoint& endpoint : capability.endpoints) candidates.push_back(&endpoint);
    }
    if (candidates.empty()) return std::nullopt;
    const Endpoint* best = candidates.front();
    for (const Endpoint* candidate : candidates) {
        if (endpoint_rank(*candidate) < endpoint_rank(*best)) best = candidate;
    }
    return *best;
}

std::optional<ObservationId> World::manual_observation_for_pin(std::string_view pin) const {
    for (const auto& [id, observation] : observations) {
        if (observation.source != "manual" || observation.retracted_at) continue;
        const std::vector<std::string> pins = entry_pins(observation.payload);
        // The first match in iteration order wins, and the pin must equal the normalized,
        // lower-cased form exactly.
        if (std::find(pins.begin(), pins.end(), pin) != pins.end()) return id;
    }
    return std::nullopt;
}

}  // namespace karvo::core

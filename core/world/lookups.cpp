#include <algorithm>
#include <tuple>

#include "core/world/ingest_entry_pins.hpp"
#include "core/world/world.hpp"

namespace karvo::core {

namespace {

bool endpoint_supported(const World& world, EndpointId endpoint, const Timestamp& now) {
    for (const SupportEdge& edge : world.support) {
        const auto* subject = std::get_if<EndpointId>(&edge.subject);
        if (!subject || *subject != endpoint) continue;
        const auto it = world.observations.find(edge.observation);
        if (it != world.observations.end() && it->second.is_live(now)) return true;
    }
    return false;
}

int scheme_rank(const std::string& scheme) {
    if (scheme == "https") return 0;
    if (scheme == "http") return 1;
    return 2;
}

// Smaller is better; the enum order of scopes is the preference order.
auto endpoint_rank(const Endpoint& e) {
    return std::make_tuple(static_cast<int>(e.scope), e.locator == EndpointLocator::Ip,
                           scheme_rank(e.scheme), e.id);
}

}  // namespace

const Entity* World::entity(EntityId id) const {
    const auto it = entities.find(id);
    return it == entities.end() ? nullptr : &it->second;
}

std::optional<Endpoint> World::choose_endpoint(const Capability& capability,
                                               const Timestamp& now) const {
    std::vector<const Endpoint*> candidates;
    for (const Endpoint& endpoint : capability.endpoints) {
        if (endpoint_supported(*this, endpoint.id, now)) candidates.push_back(&endpoint);
    }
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
        if (std::find(pins.begin(), pins.end(), pin) != pins.end()) return id;
    }
    return std::nullopt;
}

}  // namespace karvo::core

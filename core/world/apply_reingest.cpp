#include <string>
#include <utility>
#include <vector>

#include "core/text/sort_texts.hpp"
#include "core/world/sort_orders.hpp"
#include "core/world/world.hpp"

namespace karvo::core {

std::vector<std::pair<EntityId, std::vector<std::string>>> World::identity_bindings() const {
    std::vector<std::pair<EntityId, std::vector<std::string>>> bindings;
    for (const auto& [id, entity] : entities) {
        if (!entity.is_active()) continue;
        std::vector<std::string> texts;
        for (const auto& key : entity.identity_keys) {
            texts.push_back(std::string(stored_text(key.key_class)) + ":" + key.value);
        }
        sort_strings(texts);
        bindings.emplace_back(id, std::move(texts));
    }
    sort_identity_bindings(bindings);
    return bindings;
}

bool World::reingest_live_observations(const Timestamp& now) {
    const auto before = identity_bindings();
    // The records as they stand before the first apply: the copy shares them, and each is
    // copied out only when its turn comes.
    const PersistentMap<ObservationId, Observation> held = observations.items();
    for (const auto& [id, observation] : held) {
        if (observation.is_live(now)) apply(Observe{observation});
    }
    return identity_bindings() != before;
}

std::optional<Endpoint> World::first_supported_endpoint(const std::vector<Endpoint>& endpoints,
                                                        const Timestamp& now) const {
    for (const auto& endpoint : endpoints) {
        for (ObservationId id : support.observations_of(endpoint.id)) {
            auto o = observations.find(id);
            if (o != observations.end() && o->second.is_live(now)) return endpoint;
        }
    }
    return std::nullopt;
}

}  // namespace karvo::core

#include <algorithm>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "core/base/split_jobs.hpp"
#include "core/facts/derive_facts.hpp"
#include "core/text/sort_texts.hpp"
#include "core/world/ingest_steps.hpp"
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
    return reingest_live_observations(now, run_in_turn);
}

bool World::reingest_live_observations(const Timestamp& now, const RunJobs& run) {
    const auto before = identity_bindings();
    // The index names the payload fingerprint of every observation it holds, and payloads
    // never change: the copies of those need not be hashed again. The copy of the index keeps
    // those texts alive while the applies below change the index.
    const auto index = active_index;
    std::map<ObservationId, const std::string*> fingerprints;
    for (const auto& [key, id] : index) fingerprints.emplace(id, &key.second);
    // The records as they stand before the first apply: the copy shares them, and each is
    // copied out only when its turn comes.
    const PersistentMap<ObservationId, Observation> held = observations.items();
    std::vector<const Observation*> live;
    for (const auto& [id, observation] : held) {
        if (observation.is_live(now)) live.push_back(&observation);
    }
    // Facts follow from the payload alone: a window of them is derived ahead, by jobs that may
    // run at once, then applied in id order.
    std::vector<ObservedFacts> facts(std::min(live.size(), kAheadWindow));
    run_ahead_in_windows(
        run, live.size(),
        [&](std::size_t i, std::size_t slot) { facts[slot] = derive_facts(live[i]->payload); },
        [&](std::size_t i, std::size_t slot) {
            const Observation& observation = *live[i];
            const auto known = fingerprints.find(observation.id);
            if (known == fingerprints.end()) {
                apply(Observe{observation});
                return;
            }
            // What apply does for an observation, with the fingerprint and facts at hand.
            std::vector<WorldChange> dropped;
            ingest_fingerprinted(*this, observation, *known->second, dropped, &facts[slot]);
            ++revision;
        });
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

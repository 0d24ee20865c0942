/*
 * Stores an incoming observation or, when an active one with the same source and payload
 * fingerprint exists, only refreshes that one's sighting times. Both record_observation forms
 * forward to one template, so the observation is copied only on the store path. A refresh keeps
 * the active index and the presence schedule in step. A new observation keeps its own id when that
 * id is nonzero and free, and otherwise gets a fresh one.
 */
#include <utility>

#include "core/world/ingest_steps.hpp"

namespace karvo::core {
namespace {

// An id counts as taken when any observation, entity, capability or endpoint already uses it, so a
// kept id never collides with another kind.
bool id_in_use(World& world, u128 id) {
    return world.observations.contains(ObservationId{id}) ||
           world.entities.contains(EntityId{id}) || world.capabilities.contains(CapabilityId{id}) ||
           world.capability_index().holder_of(EndpointId{id}).has_value();
}

template <class Incoming>
ObservationId record_as(World& world, Incoming&& observation, const std::string& fingerprint,
                        std::vector<WorldChange>& changes, bool* stored_new) {
    if (stored_new) *stored_new = false;
    auto key = std::pair{observation.source, fingerprint};
    // Read-only: a writing look-up would unshare the index entry a published copy holds.
    if (auto active = std::as_const(world.active_index).find(key);
        active != world.active_index.end()) {
        if (auto stored = std::as_const(world.observations).find(active->second);
            stored != world.observations.end()) {
            // A repeat: only the sighting times move; the first record's payload stands.
            const ObservationId id = stored->first;
            const Observation& held = stored->second;
            // A live copy with the times already held (start-up applies every live
            // observation again) writes nothing, so nothing is looked at again for it.
            if (held.last_seen_at == observation.last_seen_at &&
                held.expires_at == observation.expires_at &&
                held.is_live(observation.last_seen_at)) {
                return id;
            }
            PresenceSchedule& schedule = world.presence_schedule;
            // was_live is read before the times change, so only an observation the schedule
            // already held as live is marked refreshed, and none while whole-world passes run.
            const bool was_live =
                schedule.ready && !world.whole_world_passes && held.is_live(schedule.now);
            Observation& o = world.observations.at(id);
            o.last_seen_at = observation.last_seen_at;
            o.expires_at = observation.expires_at;
            // Liveness is judged at the new last_seen time. An expired repeat leaves the active
            // index, so the next copy with this fingerprint is stored as a new observation.
            if (!o.is_live(observation.last_seen_at)) {
                world.active_index.erase(active);
            } else if (was_live) {
                schedule.refreshed.insert(id);
            }
            return id;
        }
    }

    if (stored_new) *stored_new = true;
    Observation stored = std::forward<Incoming>(observation);
    const u128 wanted = stored.id.value;
    if (wanted == 0 || id_in_use(world, wanted)) {
        stored.id = ObservationId{world.take_id()};
    } else if (wanted >= world.next_id) {
        world.next_id = wanted + 1;
    }
    const ObservationId id = stored.id;
    const bool active = stored.is_live(stored.last_seen_at);
    world.observations[id] = std::move(stored);
    // Only a live observation enters the active index; one already expired is stored but is never
    // matched as a repeat.
    if (active) world.active_index[std::move(key)] = id;
    changes.push_back(WorldChange::observation_recorded(id));
    return id;
}

}  // namespace

ObservationId record_observation(World& world, Observation&& observation,
                                 const std::string& fingerprint, std::vector<WorldChange>& changes,
                                 bool* stored_new) {
    return record_as(world, std::move(observation), fingerprint, changes, stored_new);
}

ObservationId record_observation(World& world, const Observation& observation,
                                 const std::string& fingerprint, std::vector<WorldChange>& changes,
                                 bool* stored_new) {
    return record_as(world, observation, fingerprint, changes, stored_new);
}

}  // namespace karvo::core

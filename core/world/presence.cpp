/*
 * Turns the observations behind a subject into a support state, and that state into a presence and
 * a settling deadline. support_lost_at folds each observation of the subject in turn and stops at
 * the first live one; presence_of and the settling helpers read only the folded state.
 * prune_active_index drops active index entries whose observation was withdrawn or has expired.
 */
#include <algorithm>
#include <iterator>
#include <vector>

#include "core/world/world.hpp"

namespace karvo::core {

void fold_support(SupportState& state, const Observation& observation, const Timestamp& now) {
    // Supported is final: once one observation is live, later ones cannot lower it, which is also
    // why support_lost_at stops there.
    if (std::holds_alternative<Supported>(state)) return;
    if (observation.is_live(now)) {
        state = Supported{};
        return;
    }
    // Not live: it was retracted, or its expiry has passed.
    const Timestamp end =
        observation.retracted_at ? *observation.retracted_at : *observation.expires_at;
    // Keeps the latest end: ends of 100 then 80 leave LostAt{100}; an equal end leaves the state
    // as it is.
    if (const auto* lost = std::get_if<LostAt>(&state); lost && lost->at >= end) return;
    state = LostAt{end};
}

Presence presence_for(const SupportState& state, const Timestamp& now) {
    if (std::holds_alternative<Supported>(state)) return Presence::Current;
    if (const auto* lost = std::get_if<LostAt>(&state)) {
        // Example: lost at t gives Stale up to but not including t + 86400, and Absent from that
        // moment on.
        return now < lost->at.plus_seconds(kStalePeriodSeconds) ? Presence::Stale
                                                                : Presence::Absent;
    }
    return Presence::Absent;
}

std::optional<Timestamp> settling_deadline(const Entity& entity, const SupportState& state) {
    if (const auto* lost = std::get_if<LostAt>(&state)) {
        // Two stale periods, so an entity is settled one day after turning absent.
        return lost->at.plus_seconds(kAgingPeriodSeconds);
    }
    if (std::holds_alternative<NoSupport>(state)) {
        return entity.created_at.plus_seconds(kUnsupportedAgingSeconds);
    }
    return std::nullopt;
}

bool is_aged_out(const Entity& entity, const SupportState& state, const Timestamp& now) {
    const auto deadline = settling_deadline(entity, state);
    return deadline && now >= *deadline;
}

AddressScope scope_in(const Observation& observation, const IpAddr& ip) {
    for (const auto& attribute : observation.payload) {
        const auto* address = attribute_if<attr::Address>(attribute);
        if (address && address->ip == ip) return address->scope;
    }
    return AddressScope::Unknown;
}

SupportState World::support_lost_at(const SupportSubject& subject, const Timestamp& now) const {
    SupportState state = NoSupport{};
    for (ObservationId id : support.observations_of(subject)) {
        auto o = observations.find(id);
        if (o == observations.end()) continue;
        fold_support(state, o->second, now);
        if (std::holds_alternative<Supported>(state)) break;
    }
    return state;
}

Presence World::presence_of(const SupportSubject& subject, const Timestamp& now) const {
    return presence_for(support_lost_at(subject, now), now);
}

bool World::is_subject_supported(const SupportSubject& subject) const {
    return support.names(subject);
}

void World::prune_active_index(const Timestamp& now) {
    // One walk over the observations (in id order) instead of a lookup per index entry.
    std::vector<ObservationId> ended;
    for (const auto& [id, o] : observations) {
        // An expiry exactly at `now` counts as ended; an observation neither retracted nor
        // carrying an expiry never lands here.
        if (o.retracted_at || (o.expires_at && *o.expires_at <= now)) ended.push_back(id);
    }
    if (ended.empty()) return;
    for (auto it = active_index.begin(); it != active_index.end();) {
        // binary_search needs `ended` sorted, which holds because it was filled walking the
        // observations in id order.
        const bool is_ended = std::binary_search(ended.begin(), ended.end(), it->second);
        // erase returns the following iterator, which keeps the walk valid while entries are
        // removed.
        it = is_ended ? active_index.erase(it) : std::next(it);
    }
}

}  // namespace karvo::core

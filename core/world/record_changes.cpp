/*
 * Turns the before-values that RecordMap keeps into a RecordChanges summary. track_record_changes
 * must run first: it switches on before-values for entities, capabilities and observations and
 * clears the separations flag. world_record_changes then compares a reduced view of each written
 * record's old value with its current one. After that it clears the before-values and the flag, so
 * each call covers only the writes since the one before. Entities and capabilities decide
 * projection. Observations matter only for persistence and are not compared once persistence is
 * already set.
 */
#include "core/world/record_changes.hpp"

#include <optional>
#include <string_view>
#include <tuple>

namespace karvo::core {
namespace {

// A missing time counts as 0, so an absent expiry or retraction compares as zero seconds.
std::int64_t seconds(const std::optional<Timestamp>& t) {
    return t ? t->seconds : 0;
}

// What readers see of one record; none for a row they do not see.
std::optional<std::tuple<std::string_view, Presence>> seen(const Entity* e) {
    // A missing, forgotten or absorbed entity gives none, so an entity turning inactive differs
    // from its active before-value and sets projection.
    if (!e || !e->is_active()) return std::nullopt;
    return std::tuple<std::string_view, Presence>{e->display_name, e->presence};
}
std::optional<std::tuple<std::string_view, Presence, std::size_t>> seen(const Capability* c) {
    if (!c) return std::nullopt;
    return std::tuple<std::string_view, Presence, std::size_t>{c->name, c->presence,
                                                               c->endpoints.size()};
}
// What the store keeps of an observation beyond its payload, in whole seconds.
std::optional<std::tuple<std::int64_t, std::int64_t, std::int64_t>> kept(const Observation* o) {
    if (!o) return std::nullopt;
    // Sub-second changes to these times compare equal, so they never force a save.
    return std::tuple{o->last_seen_at.seconds, seconds(o->expires_at), seconds(o->retracted_at)};
}

template <class K, class V>
const V* current(const RecordMap<K, V>& map, const K& key) {
    auto it = map.find(key);
    return it == map.end() ? nullptr : &it->second;
}

template <class V>
const V* pointer(const std::optional<V>& value) {
    return value ? &*value : nullptr;
}

}  // namespace

void track_record_changes(World& world) {
    world.entities.keep_before(true);
    world.capabilities.keep_before(true);
    world.observations.keep_before(true);
    world.separations_touched = false;
}

RecordChanges world_record_changes(World& world) {
    RecordChanges out;
    for (const auto& [id, before] : world.entities.before()) {
        out.touched_entities.push_back(id);
        // Both sides go through seen, so a write that leaves name and presence equal does not set
        // projection.
        if (seen(pointer(before)) != seen(current(world.entities, id))) out.projection = true;
    }
    for (const auto& [id, before] : world.capabilities.before()) {
        const auto now = current(world.capabilities, id);
        // Only a capability that existed before the round and is gone now counts as removed; one
        // created and removed within the round has a null before-value.
        if (before && !now) out.removed_capabilities.push_back(id);
        if (seen(pointer(before)) != seen(now)) out.projection = true;
    }
    // Any projection change also needs saving, so observations are checked only when neither this
    // nor a separation change already decided it.
    out.persistence = out.projection || world.separations_touched;
    for (const auto& [id, before] : world.observations.before()) {
        if (out.persistence) break;
        if (kept(pointer(before)) != kept(current(world.observations, id))) out.persistence = true;
    }
    world.entities.reset_before();
    world.capabilities.reset_before();
    world.observations.reset_before();
    world.separations_touched = false;
    return out;
}

}  // namespace karvo::core

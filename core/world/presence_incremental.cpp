#include <algorithm>
#include <map>
#include <optional>
#include <set>
#include <utility>
#include <vector>

#include "core/observe/fingerprint.hpp"
#include "core/world/settle_entities.hpp"
#include "core/world/world.hpp"

namespace karvo::core {
namespace {

using SupportStateCache = std::map<EntityId, SupportState>;

template <class T>
std::set<T> take(std::set<T>& from) {
    return std::exchange(from, {});
}

// Moves every queue entry due by `now` out of the queue, handing each value over.
template <class T, class F>
void pop_due(PersistentSet<std::pair<Timestamp, T>>& queue, const Timestamp& now, F&& take_one) {
    auto last = queue.begin();
    for (; last != queue.end() && !(now < last->first); ++last) take_one(last->second);
    queue.erase(queue.begin(), last);
}

// What fell due at or before this moment is no longer kept for a late command.
Timestamp recall_cut(const Timestamp& now) {
    return now.plus_seconds(-kRecallSeconds);
}

// Hands over the value of every queue entry due after `since` and by `now`.
template <class T, class F>
void take_due(const PersistentSet<std::pair<Timestamp, T>>& queue, const Timestamp& since,
              const Timestamp& now, F&& take_one) {
    Timestamp after = since;
    if (++after.nanos == 1'000'000'000) after = Timestamp{since.seconds + 1, 0};
    for (auto it = queue.lower_bound({after, T{}}); it != queue.end() && !(now < it->first); ++it)
        take_one(it->second);
}

// For a pass at `now`, before the last one: what fell due since `now` is looked at again, and
// becomes due again when the clock passes it. False when the queues do not reach back so far.
bool recall_since(PresenceSchedule& s, const Timestamp& now) {
    if (now < s.recall_from) return false;
    take_due(s.expiries, now, s.now, [&](ObservationId id) { s.observations.insert(id); });
    take_due(s.turning_absent, now, s.now, [&](const SupportSubject& x) { s.subjects.insert(x); });
    return true;
}

SupportState state_of(const World& world, const SupportSubject& subject, const Timestamp& now) {
    return world.support_lost_at(subject, now);
}

void schedule_turning_absent(PresenceSchedule& s, const SupportState& state,
                             const SupportSubject& subject, const Timestamp& now) {
    const auto* lost = std::get_if<LostAt>(&state);
    if (!lost) return;
    const Timestamp at = lost->at.plus_seconds(kStalePeriodSeconds);
    // Due later, or due already but still within what a late command may recall.
    if (recall_cut(now) < at) s.turning_absent.insert({at, subject});
}

bool has_present_capability(World& world, EntityId entity) {
    for (CapabilityId id : world.capability_index().owned_by(entity)) {
        auto c = std::as_const(world.capabilities).find(id);
        if (c != world.capabilities.end() && c->second.presence != Presence::Absent) return true;
    }
    return false;
}

}  // namespace

void World::update_presence(const Timestamp& now, std::vector<WorldChange>& changes) {
    if (whole_world_passes) {
        update_presence_reference(now, changes);
    } else if (!presence_schedule.ready ||
               (now < presence_schedule.now && !recall_since(presence_schedule, now))) {
        // A new or loaded world, or a clock that went back further than the schedule recalls:
        // what fell due since may be due no more, so everything is looked at once more.
        whole_presence_pass(now, changes);
    } else {
        incremental_presence_pass(now, changes);
    }
}

void World::drop_pass_marks() {
    observations.take_touched();
    entities.take_touched();
    capabilities.take_touched();
    support.take_touched();
    presence_schedule.keyed.clear();
    presence_schedule.addresses.clear();
    presence_schedule.refreshed.clear();
}

void World::collect_touched() {
    PresenceSchedule& s = presence_schedule;
    for (ObservationId id : observations.take_touched()) s.observations.insert(id);
    for (EntityId id : entities.take_touched()) {
        s.entities.insert(id);
        s.tick_entities.insert(id);
    }
    for (CapabilityId id : capabilities.take_touched()) {
        s.capabilities.insert(id);
        s.tick_capabilities.insert(id);
    }
    // Owners of the capabilities written become candidates for settling and the Tick.
    capability_index();
    for (const SupportSubject& subject : support.take_touched()) {
        if (const auto* e = std::get_if<EntityId>(&subject)) s.tick_entities.insert(*e);
        if (const auto* l = std::get_if<LocatorSubject>(&subject))
            s.tick_entities.insert(l->entity);
        s.subjects.insert(subject);
    }
    for (EntityId id : s.keyed) s.tick_entities.insert(id);
}

void World::rebind_address(const IpAddr& ip, const Timestamp& now) {
    const IdentityKey key{KeyClass::Address, ip_text(ip)};
    // The first live edge at the address, among active entities, holds the key.
    std::optional<EntityId> holder;
    const auto [first, last] = support.at_address(ip);
    for (auto it = first; it != last && !holder; ++it) {
        const auto& [address, observation, entity] = *it;
        auto o = std::as_const(observations).find(observation);
        if (o == observations.end() || !o->second.is_live(now)) continue;
        auto e = std::as_const(entities).find(entity);
        if (e == entities.end() || !e->second.is_active()) continue;
        holder = entity;
    }
    // Binding refuses everyone but the owner, and the whole pass that follows every load
    // repairs stored keys, so only the owner can hold the key: moving it from the owner is all
    // a change of holder takes, however many entities share the address.
    if (auto owner = std::as_const(key_owners).find(key);
        owner != key_owners.end() && owner->second != holder) {
        const EntityId previous = owner->second;
        unbind_identity_key(previous, key);
        if (auto e = std::as_const(entities).find(previous); e != entities.end()) {
            const auto& list = e->second.identity_keys;
            if (std::find(list.begin(), list.end(), key) != list.end()) {
                std::erase(entities.at(previous).identity_keys, key);
            }
        }
    }
    if (holder) bind_identity_key(*holder, key);
}

void World::rebuild_locators(EntityId id, const Timestamp& now) {
    auto e = std::as_const(entities).find(id);
    if (e == entities.end()) return;
    std::vector<Locator> locators;
    if (e->second.is_active()) {
        for (const auto& [observation, ip] : support.locators_of(id)) {
            auto o = std::as_const(observations).find(observation);
            if (o == observations.end() || !o->second.is_live(now)) continue;
            const bool known = std::any_of(locators.begin(), locators.end(),
                                           [&](const Locator& l) { return l.ip == ip; });
            if (known) continue;
            locators.push_back(Locator{ip, scope_in(o->second, ip),
                                       o->second.expires_at.value_or(kLocatorNoExpiry)});
        }
    }
    if (e->second.locators != locators) entities.at(id).locators = std::move(locators);
}

void World::incremental_presence_pass(const Timestamp& now, std::vector<WorldChange>& changes) {
    PresenceSchedule& s = presence_schedule;
    collect_touched();
    take_due(s.expiries, s.now, now, [&](ObservationId id) { s.observations.insert(id); });
    take_due(s.turning_absent, s.now, now, [&](const SupportSubject& x) { s.subjects.insert(x); });
    pop_due(s.settling, now, [&](EntityId id) { s.settle_candidates.insert(id); });
    s.now = now;

    std::set<SupportSubject> subjects = take(s.subjects);
    std::set<EntityId> presence_entities;
    std::set<CapabilityId> presence_capabilities = take(s.capabilities);
    std::set<EntityId> locating = take(s.keyed);
    std::set<IpAddr> addresses = take(s.addresses);
    std::set<EntityId> settle = take(s.settle_candidates);
    const std::set<ObservationId> refreshed = take(s.refreshed);
    std::set<EntityId> relocating;

    s.in_pass = true;
    // Observations that changed or expired: the index forgets the ended ones, the live ones
    // wait for their expiry, and whatever they support is looked at again.
    for (ObservationId id : take(s.observations)) {
        auto found = std::as_const(observations).find(id);
        bool only_times = false;
        if (found != observations.end()) {
            const Observation& o = found->second;
            if (!o.is_live(now)) {
                auto entry = std::as_const(active_index)
                                 .find(std::pair{o.source, observation_fingerprint(o.payload)});
                if (entry != active_index.end() && entry->second == id) active_index.erase(entry);
            }
            // A live one waits for its expiry; an expired one (not withdrawn) stays within the
            // recall, as an earlier moment may find it live again.
            if (o.expires_at && !o.retracted_at && recall_cut(now) < *o.expires_at)
                s.expiries.insert({*o.expires_at, id});
            only_times = refreshed.contains(id) && o.is_live(now);
        }
        const auto [first, last] = support.of_observation(id);
        for (auto it = first; it != last; ++it) {
            if (!only_times) {
                subjects.insert(it->subject);
            } else if (const auto* l = std::get_if<LocatorSubject>(&it->subject)) {
                relocating.insert(l->entity);
            }
        }
    }
    for (EntityId id : take(s.entities)) {
        presence_entities.insert(id);
        locating.insert(id);
        settle.insert(id);
    }
    for (const SupportSubject& subject : subjects) {
        if (const auto* e = std::get_if<EntityId>(&subject)) {
            presence_entities.insert(*e);
        } else if (const auto* c = std::get_if<CapabilityId>(&subject)) {
            presence_capabilities.insert(*c);
        } else if (const auto* l = std::get_if<LocatorSubject>(&subject)) {
            locating.insert(l->entity);
            addresses.insert(l->ip);
        }
    }

    // Addresses: every address an entity looked at holds or is seen at is bound afresh.
    for (EntityId id : locating) {
        for (const auto& [observation, ip] : support.locators_of(id)) addresses.insert(ip);
        auto visit = [&](const IdentityKey& key) {
            if (key.key_class != KeyClass::Address) return;
            if (auto ip = parse_ip_addr(key.value)) addresses.insert(*ip);
        };
        if (auto keys = std::as_const(entity_keys).find(id); keys != entity_keys.end()) {
            for (const auto& key : keys->second) visit(key);
        }
        if (auto e = std::as_const(entities).find(id); e != entities.end()) {
            for (const auto& key : e->second.identity_keys) visit(key);
        }
    }
    for (const IpAddr& ip : addresses) rebind_address(ip, now);
    for (EntityId id : locating) rebuild_locators(id, now);
    for (EntityId id : relocating) {
        if (!locating.contains(id)) rebuild_locators(id, now);
    }

    // Presence, entities then capabilities, each in id order.
    SupportStateCache states;
    for (EntityId id : presence_entities) {
        auto e = std::as_const(entities).find(id);
        if (e == entities.end()) continue;
        const SupportState state = state_of(*this, id, now);
        states.emplace(id, state);
        settle.insert(id);
        if (!e->second.is_active()) continue;
        schedule_turning_absent(s, state, id, now);
        const Presence presence = presence_for(state, now);
        if (e->second.presence == presence) continue;
        entities.at(id).presence = presence;
        changes.push_back(WorldChange::entity_presence(id));
    }
    for (CapabilityId id : presence_capabilities) {
        auto c = std::as_const(capabilities).find(id);
        if (c == capabilities.end()) continue;
        const SupportState state = state_of(*this, id, now);
        schedule_turning_absent(s, state, id, now);
        settle.insert(c->second.entity_id);
        const Presence presence = presence_for(state, now);
        if (c->second.presence == presence) continue;
        capabilities.at(id).presence = presence;
        changes.push_back(WorldChange::capability_presence(id));
    }
    s.in_pass = false;
    drop_pass_marks();
    const Timestamp cut = recall_cut(now);
    pop_due(s.expiries, cut, [](const auto&) {});
    pop_due(s.turning_absent, cut, [](const auto&) {});
    if (s.recall_from < cut) s.recall_from = cut;

    // Settling: the candidates due now, judged before any of them goes.
    std::vector<EntityId> due;
    for (EntityId id : settle) {
        auto e = std::as_const(entities).find(id);
        if (e == entities.end() || !e->second.is_active() || has_present_capability(*this, id))
            continue;
        auto cached = states.find(id);
        const SupportState state =
            cached != states.end() ? cached->second : state_of(*this, id, now);
        const auto deadline = settling_deadline(e->second, state);
        if (!deadline) continue;
        if (now >= *deadline) {
            due.push_back(id);
        } else {
            s.settling.insert({*deadline, id});
        }
    }
    settle_entities(*this, due, true, changes);
}

}  // namespace karvo::core

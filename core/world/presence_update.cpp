#include <algorithm>
#include <map>
#include <utility>
#include <vector>

#include "core/world/settle_entities.hpp"
#include "core/world/world.hpp"

namespace karvo::core {
namespace {

// Walks the observations alongside the support edges: the edges are ordered by observation
// id, so one forward pass over the observation map replaces a lookup per edge.
class ObservationCursor {
  public:
    explicit ObservationCursor(const RecordMap<ObservationId, Observation>& observations)
        : it_(observations.begin()), end_(observations.end()) {}

    // The observation with this id, or null; ids must come in ascending order.
    const Observation* find(ObservationId id) {
        while (it_ != end_ && it_->first < id) ++it_;
        return it_ != end_ && it_->first == id ? &it_->second : nullptr;
    }

  private:
    RecordMap<ObservationId, Observation>::const_iterator it_;
    RecordMap<ObservationId, Observation>::const_iterator end_;
};

// The support state of every entity and capability subject at `now`, from one walk over the
// edges; a subject without an entry has no support. Each list is in id order.
struct SupportStates {
    std::vector<std::pair<EntityId, SupportState>> entities;
    std::vector<std::pair<CapabilityId, SupportState>> capabilities;

    SupportState entity(EntityId id) const { return find(entities, id); }
    SupportState capability(CapabilityId id) const { return find(capabilities, id); }

  private:
    template <class Id>
    static SupportState find(const std::vector<std::pair<Id, SupportState>>& states, Id id) {
        auto it =
            std::lower_bound(states.begin(), states.end(), id,
                             [](const auto& entry, Id wanted) { return entry.first < wanted; });
        return it != states.end() && it->first == id ? it->second : SupportState{NoSupport{}};
    }
};

// Folds the observations behind each subject, grouped by subject id. The fold does not depend
// on the order of a subject's observations; the stable sort keeps the edge order anyway.
template <class Id>
std::vector<std::pair<Id, SupportState>> fold_by_subject(
    std::vector<std::pair<Id, const Observation*>>& backing, const Timestamp& now) {
    std::stable_sort(backing.begin(), backing.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<std::pair<Id, SupportState>> states;
    for (const auto& [id, observation] : backing) {
        if (states.empty() || states.back().first != id) states.emplace_back(id, NoSupport{});
        fold_support(states.back().second, *observation, now);
    }
    return states;
}

SupportStates support_states(const World& world, const Timestamp& now) {
    std::vector<std::pair<EntityId, const Observation*>> entities;
    std::vector<std::pair<CapabilityId, const Observation*>> capabilities;
    ObservationCursor observations(world.observations);
    for (const auto& edge : world.support) {
        const auto* entity = std::get_if<EntityId>(&edge.subject);
        const auto* capability = std::get_if<CapabilityId>(&edge.subject);
        if (!entity && !capability) continue;
        const Observation* o = observations.find(edge.observation);
        if (!o) continue;
        if (entity) {
            entities.emplace_back(*entity, o);
        } else {
            capabilities.emplace_back(*capability, o);
        }
    }
    return SupportStates{fold_by_subject(entities, now), fold_by_subject(capabilities, now)};
}

std::vector<EntityId> due_for_settling(const World& world, const SupportStates& states,
                                       const Timestamp& now) {
    std::vector<EntityId> has_present_capability;
    for (const auto& [id, capability] : world.capabilities) {
        if (capability.presence != Presence::Absent)
            has_present_capability.push_back(capability.entity_id);
    }
    std::sort(has_present_capability.begin(), has_present_capability.end());
    std::vector<EntityId> due;
    for (const auto& [id, entity] : world.entities) {
        if (!entity.is_active() ||
            std::binary_search(has_present_capability.begin(), has_present_capability.end(), id))
            continue;
        if (is_aged_out(entity, states.entity(id), now)) due.push_back(id);
    }
    return due;
}

SupportStates presence_phase(World& world, const Timestamp& now,
                             std::vector<WorldChange>& changes) {
    auto& entities = world.entities.edit_all();
    auto& entity_keys = world.entity_keys;
    auto& key_owners = world.key_owners;
    const auto& support = world.support;
    world.prune_active_index(now);

    // Locators and address keys hold only while a live observation backs them: rebuild both.
    // Unbinds every address key: the owner entry goes when it names the entity, the key leaves
    // the entity's set. Address keys sit together in each set (ordered by class first).
    const IdentityKey first_address{KeyClass::Address, {}};
    for (auto& [id, keys] : entity_keys) {
        auto key = keys.lower_bound(first_address);
        while (key != keys.end() && key->key_class == KeyClass::Address) {
            if (auto owner = key_owners.find(*key);
                owner != key_owners.end() && owner->second == id) {
                key_owners.erase(owner);
            }
            key = keys.erase(key);
        }
    }
    for (auto& [id, entity] : entities) {
        std::erase_if(entity.identity_keys,
                      [](const IdentityKey& k) { return k.key_class == KeyClass::Address; });
        entity.locators.clear();
    }
    ObservationCursor live(world.observations);
    for (const auto& edge : support) {
        const auto* locator = std::get_if<LocatorSubject>(&edge.subject);
        if (!locator) continue;
        const Observation* o = live.find(edge.observation);
        if (!o || !o->is_live(now)) continue;
        auto e = entities.find(locator->entity);
        if (e == entities.end() || !e->second.is_active()) continue;
        auto& locators = e->second.locators;
        const bool known = std::any_of(locators.begin(), locators.end(),
                                       [&](const Locator& l) { return l.ip == locator->ip; });
        // A known locator had its key bound (or refused) earlier in this pass, and nothing
        // since has released a key: binding it again would change nothing.
        if (known) continue;
        locators.push_back(Locator{locator->ip, scope_in(*o, locator->ip),
                                   o->expires_at.value_or(kLocatorNoExpiry)});
        world.bind_identity_key(locator->entity,
                                IdentityKey{KeyClass::Address, ip_text(locator->ip)});
    }

    SupportStates states = support_states(world, now);
    for (auto& [id, entity] : entities) {
        const Presence presence = presence_for(states.entity(id), now);
        if (!entity.is_active() || entity.presence == presence) continue;
        entity.presence = presence;
        changes.push_back(WorldChange::entity_presence(id));
    }
    // Only the capabilities whose presence moves are written: a write marks the record, and the
    // capability index and the change checks then look at it again.
    std::vector<std::pair<CapabilityId, Presence>> moved;
    for (const auto& [id, capability] : world.capabilities) {
        const Presence presence = presence_for(states.capability(id), now);
        if (capability.presence != presence) moved.emplace_back(id, presence);
    }
    for (const auto& [id, presence] : moved) {
        world.capabilities.at(id).presence = presence;
        changes.push_back(WorldChange::capability_presence(id));
    }
    return states;
}

// Fills the schedule from scratch after a whole-world pass at `now`.
void rebuild_schedule(World& world, const SupportStates& states, const Timestamp& now) {
    PresenceSchedule& s = world.presence_schedule;
    s = PresenceSchedule{};
    s.ready = true;
    s.now = now;
    s.recall_from = now;
    for (const auto& [id, o] : world.observations) {
        if (o.is_live(now) && o.expires_at) s.expiries.insert({*o.expires_at, id});
    }
    auto turning_absent = [&](const SupportState& state, const SupportSubject& subject) {
        const auto* lost = std::get_if<LostAt>(&state);
        if (!lost) return;
        const Timestamp at = lost->at.plus_seconds(kStalePeriodSeconds);
        if (now < at) s.turning_absent.insert({at, subject});
    };
    for (const auto& [id, state] : states.entities) turning_absent(state, id);
    for (const auto& [id, state] : states.capabilities) turning_absent(state, id);
    for (const auto& [id, entity] : world.entities) {
        if (!entity.is_active()) continue;
        if (auto at = settling_deadline(entity, states.entity(id))) {
            if (now < *at) s.settling.insert({*at, id});
        }
    }
}

}  // namespace

std::vector<EntityId> entities_due_for_settling(const World& world, const Timestamp& now) {
    return due_for_settling(world, support_states(world, now), now);
}

void World::update_presence_reference(const Timestamp& now, std::vector<WorldChange>& changes) {
    const SupportStates states = presence_phase(*this, now, changes);
    settle_entities(*this, due_for_settling(*this, states, now), true, changes);
}

void World::whole_presence_pass(const Timestamp& now, std::vector<WorldChange>& changes) {
    // Whatever was marked is covered by the whole pass, and so is what the pass itself writes.
    drop_pass_marks();
    presence_schedule.in_pass = true;
    const SupportStates states = presence_phase(*this, now, changes);
    presence_schedule.in_pass = false;
    drop_pass_marks();
    // The index takes the pass's marks now, before the schedule starts afresh, so that no later
    // command (nor a copy of the world) pays for them.
    capability_index();
    rebuild_schedule(*this, states, now);
    // Settling marks what it removes: the next pass looks at that.
    settle_entities(*this, due_for_settling(*this, states, now), true, changes);
}

}  // namespace karvo::core

#include <algorithm>
#include <map>
#include <vector>

#include "core/world/world.hpp"

namespace karvo::core {
namespace {

// The support state of every entity and capability subject at `now`, from one walk over the
// edges; a subject without an entry has no support.
struct SupportStates {
    std::map<EntityId, SupportState> entities;
    std::map<CapabilityId, SupportState> capabilities;

    SupportState entity(EntityId id) const {
        auto it = entities.find(id);
        return it == entities.end() ? SupportState{NoSupport{}} : it->second;
    }
    SupportState capability(CapabilityId id) const {
        auto it = capabilities.find(id);
        return it == capabilities.end() ? SupportState{NoSupport{}} : it->second;
    }
};

SupportStates support_states(const World& world, const Timestamp& now) {
    SupportStates states;
    for (const auto& edge : world.support) {
        const auto* entity = std::get_if<EntityId>(&edge.subject);
        const auto* capability = std::get_if<CapabilityId>(&edge.subject);
        if (!entity && !capability) continue;
        auto o = world.observations.find(edge.observation);
        if (o == world.observations.end()) continue;
        SupportState& state =
            entity ? states.entities.try_emplace(*entity, NoSupport{}).first->second
                   : states.capabilities.try_emplace(*capability, NoSupport{}).first->second;
        fold_support(state, o->second, now);
    }
    return states;
}

bool is_aged_out(const Entity& entity, const SupportState& state, const Timestamp& now) {
    if (const auto* lost = std::get_if<LostAt>(&state)) {
        return now >= lost->at.plus_seconds(kAgingPeriodSeconds);
    }
    if (std::holds_alternative<NoSupport>(state)) {
        return now >= entity.created_at.plus_seconds(kUnsupportedAgingSeconds);
    }
    return false;
}

std::vector<EntityId> due_for_settling(const World& world, const SupportStates& states,
                                       const Timestamp& now) {
    std::map<EntityId, bool> has_present_capability;
    for (const auto& [id, capability] : world.capabilities) {
        if (capability.presence != Presence::Absent)
            has_present_capability[capability.entity_id] = true;
    }
    std::vector<EntityId> due;
    for (const auto& [id, entity] : world.entities) {
        if (!entity.is_active() || has_present_capability.contains(id)) continue;
        if (is_aged_out(entity, states.entity(id), now)) due.push_back(id);
    }
    return due;
}

// The scope the observation gave the address; unknown when it names no such address.
AddressScope scope_in(const Observation& observation, const IpAddr& ip) {
    for (const auto& attribute : observation.payload) {
        const auto* address = std::get_if<attr::Address>(&attribute);
        if (address && address->ip == ip) return address->scope;
    }
    return AddressScope::Unknown;
}

}  // namespace

std::vector<EntityId> entities_due_for_settling(const World& world, const Timestamp& now) {
    return due_for_settling(world, support_states(world, now), now);
}

void World::update_presence(const Timestamp& now, std::vector<WorldChange>& changes) {
    prune_active_index(now);

    // Locators and address keys hold only while a live observation backs them: rebuild both.
    std::vector<std::pair<EntityId, IdentityKey>> address_keys;
    for (const auto& [id, keys] : entity_keys) {
        for (const auto& key : keys) {
            if (key.key_class == KeyClass::Address) address_keys.emplace_back(id, key);
        }
    }
    for (const auto& [id, key] : address_keys) unbind_identity_key(id, key);
    for (auto& [id, entity] : entities) {
        std::erase_if(entity.identity_keys,
                      [](const IdentityKey& k) { return k.key_class == KeyClass::Address; });
        entity.locators.clear();
    }
    for (const auto& edge : support) {
        const auto* locator = std::get_if<LocatorSubject>(&edge.subject);
        if (!locator) continue;
        auto o = observations.find(edge.observation);
        if (o == observations.end() || !o->second.is_live(now)) continue;
        auto e = entities.find(locator->entity);
        if (e == entities.end() || !e->second.is_active()) continue;
        auto& locators = e->second.locators;
        const bool known = std::any_of(locators.begin(), locators.end(),
                                       [&](const Locator& l) { return l.ip == locator->ip; });
        if (!known) {
            locators.push_back(Locator{locator->ip, scope_in(o->second, locator->ip),
                                       o->second.expires_at.value_or(kLocatorNoExpiry)});
        }
        bind_identity_key(locator->entity, IdentityKey{KeyClass::Address, ip_text(locator->ip)});
    }

    const SupportStates states = support_states(*this, now);
    for (auto& [id, entity] : entities) {
        const Presence presence = presence_for(states.entity(id), now);
        if (!entity.is_active() || entity.presence == presence) continue;
        entity.presence = presence;
        changes.push_back(WorldChange::entity_presence(id));
    }
    for (auto& [id, capability] : capabilities) {
        const Presence presence = presence_for(states.capability(id), now);
        if (capability.presence == presence) continue;
        capability.presence = presence;
        changes.push_back(WorldChange::capability_presence(id));
    }

    for (EntityId id : due_for_settling(*this, states, now)) settle_entity(id, true, changes);
}

}  // namespace karvo::core

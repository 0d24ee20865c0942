/*
 * Applies user decisions to the world. A retraction marks an observation retracted and removes it
 * from active_index. For a manual entry with pins, it also removes the support edges and rows that
 * entry alone held. A forget unbinds and clears an entity's keys and locators, then marks the
 * entity and its capabilities absent. A separation adds a pair to separations. Retract and forget
 * end with update_presence at the decision time. Every step reports what it touched through the
 * changes list.
 */
#include <algorithm>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "core/observe/fingerprint.hpp"
#include "core/world/ingest_entry_pins.hpp"
#include "core/world/merge_rules.hpp"
#include "core/world/world.hpp"

namespace karvo::core {
namespace {

// Takes out the rows that exist only because of a manual entry that is being withdrawn.
void clean_up_manual_entry(World& world, ObservationId retracted,
                           const std::vector<std::string>& pins,
                           std::vector<WorldChange>& changes) {
    std::vector<SupportSubject> subjects;
    // The subjects are copied out before the edges are erased, because both passes below still
    // need them.
    const auto [first, last] = world.support.of_observation(retracted);
    for (auto it = first; it != last; ++it) subjects.push_back(it->subject);
    world.support.erase(first, last);
    std::vector<std::string> manual_identities;
    // These are the identity texts the entry's pins gave to capabilities. They are stripped below
    // from each capability that survives.
    for (const auto& pin : pins) manual_identities.push_back("manual:" + pin);

    std::set<EntityId> recheck;
    // Entities, locators and endpoints first, so that a capability's fate is judged without
    // the endpoints the entry alone backed.
    for (const auto& subject : subjects) {
        if (const auto* e = std::get_if<EntityId>(&subject)) {
            recheck.insert(*e);
        } else if (const auto* l = std::get_if<LocatorSubject>(&subject)) {
            recheck.insert(l->entity);
        } else if (const auto* p = std::get_if<EndpointId>(&subject)) {
            // An endpoint still backed by another observation stays. Otherwise it is removed from
            // the capability that holds it, and that capability is reported upserted.
            if (world.is_subject_supported(*p)) continue;
            auto names_endpoint = [&](const Endpoint& e) { return e.id == *p; };
            const auto holder = world.capability_index().holder_of(*p);
            if (!holder || !world.capabilities.contains(*holder)) continue;
            std::erase_if(world.capabilities.at(*holder).endpoints, names_endpoint);
            changes.push_back(WorldChange::capability_upserted(*holder));
        }
    }
    // Second pass, after the endpoints are settled. A capability left with no support is erased
    // and reported through capability_presence. A kept one loses this entry's identities.
    for (const auto& subject : subjects) {
        const auto* c = std::get_if<CapabilityId>(&subject);
        if (!c) continue;
        auto it = world.capabilities.find(*c);
        if (it == world.capabilities.end()) continue;
        Capability& capability = it->second;
        recheck.insert(capability.entity_id);
        if (!world.is_subject_supported(*c)) {
            world.capabilities.erase(it);
            changes.push_back(WorldChange::capability_presence(*c));
            continue;
        }
        std::erase_if(capability.identities, [&](const std::string& identity) {
            return std::find(manual_identities.begin(), manual_identities.end(), identity) !=
                   manual_identities.end();
        });
        // When the entry's identities were all it had, the capability falls back to its natural
        // key, so it is not left without an identity.
        if (capability.identities.empty()) capability.identities = {capability.natural_key};
        promote_manual_identity(capability);
        changes.push_back(WorldChange::capability_upserted(*c));
    }

    // Only an entity with no naming edge, no locator edge and no owned capability is settled. Any
    // remaining backing or ownership leaves it as it is.
    for (EntityId entity : recheck) {
        const bool backed =
            world.support.names(entity) || !world.support.locators_of(entity).empty();
        const bool owns = !world.capability_index().owned_by(entity).empty();
        if (!backed && !owns && world.entities.contains(entity)) {
            world.settle_entity(entity, false, changes);
        }
    }
}

void retract(World& world, ObservationId id, const Timestamp& at,
             std::vector<WorldChange>& changes) {
    auto found = world.observations.find(id);
    // Retracting an unknown id changes nothing and records no change.
    if (found == world.observations.end()) return;
    Observation& observation = found->second;
    observation.retracted_at = at;

    // The entry may already name a later observation with the same payload; that one stays
    // live and must stay findable, or a repeat would record a second live copy.
    const auto key = std::pair{observation.source, observation_fingerprint(observation.payload)};
    if (auto entry = world.active_index.find(key);
        entry != world.active_index.end() && entry->second == id) {
        world.active_index.erase(entry);
    }

    if (observation.source == "manual") {
        const auto pins = entry_pins(observation.payload);
        // A manual observation without pins keeps its support edges here.
        if (!pins.empty()) clean_up_manual_entry(world, id, pins, changes);
    }
    world.update_presence(at, changes);
}

void forget(World& world, EntityId id, const Timestamp& at, std::vector<WorldChange>& changes) {
    if (auto keys = world.entity_keys.find(id); keys != world.entity_keys.end()) {
        // The keys are copied first, so unbinding cannot disturb the set being walked.
        const std::set<IdentityKey> held = keys->second;
        for (const auto& key : held) world.unbind_identity_key(id, key);
    }
    if (auto it = world.entities.find(id); it != world.entities.end()) {
        Entity& entity = it->second;
        entity.forgotten = true;
        entity.presence = Presence::Absent;
        entity.identity_keys.clear();
        entity.locators.clear();
    }
    const auto& owned = world.capability_index().owned_by(id);
    // A copy of the owned ids is walked, so the loop does not rely on the index while capabilities
    // are edited.
    for (CapabilityId cid : std::vector<CapabilityId>(owned.begin(), owned.end())) {
        auto capability = std::as_const(world.capabilities).find(cid);
        // A capability that is missing or already absent adds no change. Forgetting twice
        // therefore adds only entity_forgotten and whatever update_presence reports.
        if (capability == world.capabilities.end() ||
            capability->second.presence == Presence::Absent) {
            continue;
        }
        world.capabilities.at(cid).presence = Presence::Absent;
        changes.push_back(WorldChange::capability_presence(cid));
    }
    changes.push_back(WorldChange::entity_forgotten(id));
    world.update_presence(at, changes);
}

}  // namespace

void World::apply_decision(const Decision& decision, std::vector<WorldChange>& changes) {
    if (const auto* r = std::get_if<Retract>(&decision.action)) {
        retract(*this, r->observation_id, decision.at, changes);
    } else if (const auto* f = std::get_if<Forget>(&decision.action)) {
        forget(*this, f->entity_id, decision.at, changes);
    } else {
        const auto& s = std::get<Separate>(decision.action);
        // When separation_pair gives nothing, nothing is recorded. insert reports false for a pair
        // already present, so separations_touched is only ever turned on here, never off.
        if (auto pair = separation_pair(s.a, s.b)) {
            separations_touched |= separations.insert(*pair).second;
        }
    }
}

}  // namespace karvo::core

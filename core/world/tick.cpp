/*
 * Runs a policy tick over the world. An incremental tick checks only the capabilities and entities
 * queued in the presence schedule, or all of them when the service policy generation has moved;
 * the reference tick scans the whole world. Both remove capabilities whose every endpoint service
 * is denied, with the support of the capability and its endpoints, then forget entities without
 * capabilities whose support rests only on announcements of denied services, and finally update
 * presence. Capabilities are dropped before entities are judged, so an entity that just lost its
 * last capability can be forgotten in the same tick.
 */
#include <algorithm>
#include <map>
#include <set>
#include <utility>
#include <vector>

#include "core/policy/service_policy.hpp"
#include "core/text/uuid_text.hpp"
#include "core/world/settle_entities.hpp"
#include "core/world/world.hpp"

namespace karvo::core {
namespace {

// A copy of what dropping needs, so the edges on the endpoints can still be found after the
// capability record is erased.
struct DeniedCapability {
    CapabilityId id;
    EntityId entity;
    std::set<EndpointId> endpoints;
};

// A capability with endpoints, not made by a manual entry, whose every service the policy
// denies for the owning entity.
bool is_denied(const Capability& capability) {
    // Without endpoints all_of would hold trivially, so such capabilities are never denied.
    if (capability.endpoints.empty() || has_manual_identity(capability)) return false;
    return std::all_of(
        capability.endpoints.begin(), capability.endpoints.end(),
        [&](const Endpoint& e) { return is_service_denied(capability.entity_id, e.service_type); });
}

DeniedCapability denied_entry(const Capability& capability) {
    DeniedCapability d{capability.id, capability.entity_id, {}};
    for (const auto& e : capability.endpoints) d.endpoints.insert(e.id);
    return d;
}

std::vector<DeniedCapability> denied_capabilities(const World& world) {
    std::vector<DeniedCapability> denied;
    for (const auto& [id, capability] : world.capabilities) {
        if (is_denied(capability)) denied.push_back(denied_entry(capability));
    }
    return denied;
}

bool is_weak_identity(const IdentityKey& key) {
    // Address keys and hostnames in UUID text are weak; a key of any other kind keeps the entity.
    return key.key_class == KeyClass::Address ||
           (key.key_class == KeyClass::Hostname && is_uuid_text(key.value));
}

// An observation that announces only services the global policy denies.
bool announces_only_denied(const Observation& observation) {
    // Only DnsSd attributes count, judged against the policy with no entity; an observation with
    // none gives false, and a single allowed service among them gives false.
    bool any = false;
    for (const auto& attribute : observation.payload) {
        const auto* dnssd = attribute_if<attr::DnsSd>(attribute);
        if (!dnssd) continue;
        if (!is_service_denied(std::nullopt, dnssd->service_type)) return false;
        any = true;
    }
    return any;
}

// An active entity without policy overrides or lasting keys whose entity and locator support
// (`backing`, not empty) comes only from announcements of denied services. The caller checks
// that it owns no capability.
bool is_denied_only(const World& world, const Entity& entity,
                    const std::vector<ObservationId>& backing) {
    // An entity with no entry in entity_keys passes the key test.
    if (!entity.is_active() || has_service_override(entity.id)) return false;
    if (auto keys = world.entity_keys.find(entity.id); keys != world.entity_keys.end()) {
        if (!std::all_of(keys->second.begin(), keys->second.end(), is_weak_identity)) return false;
    }
    // backing must not be empty, as all_of would then hold; an observation missing from the world
    // fails the test.
    return std::all_of(backing.begin(), backing.end(), [&](ObservationId o) {
        auto it = world.observations.find(o);
        return it != world.observations.end() && announces_only_denied(it->second);
    });
}

// Active entities without capabilities, policy overrides or lasting keys, whose entity and
// locator support comes only from announcements of denied services.
std::vector<EntityId> denied_only_entities(const World& world) {
    // An observation backing both the entity and one of its locators is listed twice, which the
    // all_of test does not mind.
    std::map<EntityId, std::vector<ObservationId>> backing;
    for (const auto& edge : world.support) {
        if (const auto* e = std::get_if<EntityId>(&edge.subject)) {
            backing[*e].push_back(edge.observation);
        } else if (const auto* l = std::get_if<LocatorSubject>(&edge.subject)) {
            backing[l->entity].push_back(edge.observation);
        }
    }
    std::set<EntityId> owners;
    for (const auto& [id, capability] : world.capabilities) owners.insert(capability.entity_id);

    std::vector<EntityId> selected;
    for (const auto& [id, entity] : world.entities) {
        // Owners of any capability are skipped, as are entities with no entity or locator edge.
        if (owners.contains(id)) continue;
        auto observed = backing.find(id);
        if (observed == backing.end()) continue;
        if (is_denied_only(world, entity, observed->second)) selected.push_back(id);
    }
    return selected;
}

// The same for the entities a Tick must look at again, judged from the indexes.
std::vector<EntityId> denied_only_among(World& world, const std::set<EntityId>& candidates) {
    std::vector<EntityId> selected;
    const CapabilityIndex& index = world.capability_index();
    for (EntityId id : candidates) {
        auto entity = std::as_const(world.entities).find(id);
        if (entity == world.entities.end()) continue;
        // The capability index replaces the scan over all capabilities that denied_only_entities
        // makes.
        if (!index.owned_by(id).empty()) continue;
        std::vector<ObservationId> backing = world.support.observations_of(id);
        for (const auto& [observation, ip] : world.support.locators_of(id)) {
            backing.push_back(observation);
        }
        if (backing.empty()) continue;
        if (is_denied_only(world, entity->second, backing)) selected.push_back(id);
    }
    return selected;
}

// Takes the denied capability and the support of it and its endpoints out of the world.
void drop_denied(World& world, const DeniedCapability& denied, std::vector<WorldChange>& changes) {
    auto drop_subject = [&](const SupportSubject& subject) {
        // The observation ids are a list taken before the erases, so erasing does not disturb the
        // walk.
        for (ObservationId o : world.support.observations_of(subject)) {
            world.support.erase(SupportEdge{subject, o});
        }
    };
    drop_subject(denied.id);
    for (EndpointId e : denied.endpoints) drop_subject(e);
    world.capabilities.erase(denied.id);
    // The owner is reported as changed; its entity record is left in place.
    changes.push_back(WorldChange::entity_upserted(denied.entity));
}

}  // namespace

void World::tick(const Timestamp& now, std::vector<WorldChange>& changes) {
    // The reference tick runs when whole-world passes are asked for or the presence schedule is
    // not ready.
    if (whole_world_passes || !presence_schedule.ready) {
        tick_reference(now, changes);
    } else {
        incremental_tick(now, changes);
    }
}

void World::incremental_tick(const Timestamp& now, std::vector<WorldChange>& changes) {
    PresenceSchedule& s = presence_schedule;
    collect_touched();
    const std::uint64_t policy = service_policy_generation();
    // Example: if the last incremental tick saw policy generation 4 and it is now 5, every
    // capability and entity is checked and 5 is stored.
    const bool everything = s.tick_policy != policy;
    s.tick_policy = policy;
    // Taking the queue empties it, so each queued capability is checked once.
    const std::set<CapabilityId> capabilities_to_check = std::exchange(s.tick_capabilities, {});

    std::vector<DeniedCapability> denied;
    if (everything) {
        denied = denied_capabilities(*this);
    } else {
        for (CapabilityId id : capabilities_to_check) {
            auto c = std::as_const(capabilities).find(id);
            if (c != capabilities.end() && is_denied(c->second)) {
                denied.push_back(denied_entry(c->second));
            }
        }
    }
    for (const auto& d : denied) drop_denied(*this, d, changes);
    // Runs again after the drops, before the entity queue is taken below.
    collect_touched();

    std::set<EntityId> entities_to_check = std::exchange(s.tick_entities, {});
    if (everything) {
        for (const auto& [id, entity] : entities) entities_to_check.insert(id);
    }
    // Passing false keeps observations that are left without edges.
    settle_entities(*this, denied_only_among(*this, entities_to_check), false, changes);

    update_presence(now, changes);
}

void World::tick_reference(const Timestamp& now, std::vector<WorldChange>& changes) {
    prune_active_index(now);

    for (const auto& denied : denied_capabilities(*this)) {
        // Walks every edge once per denied capability, erasing those naming it or one of its
        // endpoints.
        erase_if(support, [&](const SupportEdge& edge) {
            if (const auto* c = std::get_if<CapabilityId>(&edge.subject)) return *c == denied.id;
            if (const auto* e = std::get_if<EndpointId>(&edge.subject)) {
                return denied.endpoints.contains(*e);
            }
            return false;
        });
        capabilities.erase(denied.id);
        changes.push_back(WorldChange::entity_upserted(denied.entity));
    }

    // Runs after the drops, so it sees only the capabilities that remain.
    settle_entities(*this, denied_only_entities(*this), false, changes);

    update_presence(now, changes);
}

}  // namespace karvo::core

#include <algorithm>
#include <map>
#include <set>
#include <vector>

#include "core/policy/service_policy.hpp"
#include "core/text/uuid_text.hpp"
#include "core/world/world.hpp"

namespace karvo::core {
namespace {

struct DeniedCapability {
    CapabilityId id;
    EntityId entity;
    std::set<EndpointId> endpoints;
};

bool is_manual(const Capability& capability) {
    return std::any_of(capability.identities.begin(), capability.identities.end(),
                       [](const std::string& i) { return i.starts_with("manual:"); });
}

// Capabilities with endpoints, none made by a manual entry, whose every service the policy
// denies for the owning entity.
std::vector<DeniedCapability> denied_capabilities(const World& world) {
    std::vector<DeniedCapability> denied;
    for (const auto& [id, capability] : world.capabilities) {
        if (capability.endpoints.empty() || is_manual(capability)) continue;
        const bool all_denied = std::all_of(
            capability.endpoints.begin(), capability.endpoints.end(), [&](const Endpoint& e) {
                return is_service_denied(capability.entity_id, e.service_type);
            });
        if (!all_denied) continue;
        DeniedCapability d{id, capability.entity_id, {}};
        for (const auto& e : capability.endpoints) d.endpoints.insert(e.id);
        denied.push_back(std::move(d));
    }
    return denied;
}

bool is_weak_identity(const IdentityKey& key) {
    return key.key_class == KeyClass::Address ||
           (key.key_class == KeyClass::Hostname && is_uuid_text(key.value));
}

// An observation that announces only services the global policy denies.
bool announces_only_denied(const Observation& observation) {
    bool any = false;
    for (const auto& attribute : observation.payload) {
        const auto* dnssd = std::get_if<attr::DnsSd>(&attribute);
        if (!dnssd) continue;
        if (!is_service_denied(std::nullopt, dnssd->service_type)) return false;
        any = true;
    }
    return any;
}

// Active entities without capabilities, policy overrides or lasting keys, whose entity and
// locator support comes only from announcements of denied services.
std::vector<EntityId> denied_only_entities(const World& world) {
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
        if (!entity.is_active() || owners.contains(id) || has_service_override(id)) continue;
        if (auto keys = world.entity_keys.find(id); keys != world.entity_keys.end()) {
            if (!std::all_of(keys->second.begin(), keys->second.end(), is_weak_identity)) continue;
        }
        auto observed = backing.find(id);
        if (observed == backing.end()) continue;
        const bool only_denied =
            std::all_of(observed->second.begin(), observed->second.end(), [&](ObservationId o) {
                auto it = world.observations.find(o);
                return it != world.observations.end() && announces_only_denied(it->second);
            });
        if (only_denied) selected.push_back(id);
    }
    return selected;
}

}  // namespace

void World::tick(const Timestamp& now, std::vector<WorldChange>& changes) {
    prune_active_index(now);

    for (const auto& denied : denied_capabilities(*this)) {
        std::erase_if(support, [&](const SupportEdge& edge) {
            if (const auto* c = std::get_if<CapabilityId>(&edge.subject)) return *c == denied.id;
            if (const auto* e = std::get_if<EndpointId>(&edge.subject)) {
                return denied.endpoints.contains(*e);
            }
            return false;
        });
        capabilities.erase(denied.id);
        changes.push_back(WorldChange::entity_upserted(denied.entity));
    }

    for (EntityId id : denied_only_entities(*this)) settle_entity(id, false, changes);

    update_presence(now, changes);
}

}  // namespace karvo::core

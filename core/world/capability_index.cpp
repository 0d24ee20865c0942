/*
 * Keeps look-up maps from capability to owner, to "manual:" identity and to endpoint in step with
 * the capability records. World::capability_index drains the pending write marks: it removes each
 * marked capability from every map and then adds it back as it now stands, so a moved or deleted
 * capability leaves no stale entries. The owners from before and after are queued for settling and
 * for the Tick's checks. index_all_capabilities rebuilds everything from scratch and throws the
 * marks away.
 */
#include "core/world/capability_index.hpp"

#include <algorithm>

#include "core/world/world.hpp"

namespace karvo::core {
// Undoes add in every map, and erases any set that becomes empty, so owned_by never hands back an
// empty entry set.
std::optional<EntityId> CapabilityIndex::remove(CapabilityId id) {
    std::optional<EntityId> owner;
    if (auto it = owner_of.find(id); it != owner_of.end()) {
        owner = it->second;
        if (auto set = owned.find(it->second); set != owned.end()) {
            set->second.erase(id);
            if (set->second.empty()) owned.erase(set);
        }
        owner_of.erase(it);
    }
    if (auto it = manual_of.find(id); it != manual_of.end()) {
        for (const auto& identity : it->second) {
            auto holders = manual_holders.find(identity);
            if (holders == manual_holders.end()) continue;
            holders->second.erase(id);
            if (holders->second.empty()) manual_holders.erase(holders);
        }
        manual_of.erase(it);
    }
    if (auto it = endpoints_of.find(id); it != endpoints_of.end()) {
        // An endpoint that moved to another capability already names that one.
        for (EndpointId e : it->second) {
            auto held = endpoint_owner.find(e);
            if (held != endpoint_owner.end() && held->second == id) endpoint_owner.erase(held);
        }
        endpoints_of.erase(it);
    }
    return owner;
}

void CapabilityIndex::add(const Capability& capability) {
    const CapabilityId id = capability.id;
    owner_of[id] = capability.entity_id;
    owned[capability.entity_id].insert(id);
    std::vector<std::string> manual;
    for (const auto& identity : capability.identities) {
        // Only "manual:" identities are indexed; manual_of records them so that remove can reach
        // their holder sets without the record.
        if (!is_manual_identity(identity)) continue;
        manual_holders[identity].insert(id);
        manual.push_back(identity);
    }
    if (!manual.empty()) manual_of[id] = std::move(manual);
    std::vector<EndpointId> endpoints;
    for (const auto& e : capability.endpoints) {
        // A later add for the same endpoint id overwrites the holder, which is why remove erases
        // an endpoint only while it still names this capability.
        endpoint_owner[e.id] = id;
        endpoints.push_back(e.id);
    }
    if (!endpoints.empty()) endpoints_of[id] = std::move(endpoints);
}

const std::set<CapabilityId>& CapabilityIndex::owned_by(EntityId entity) const {
    // The function-local static lets the not-found case return a reference that outlives the call.
    static const std::set<CapabilityId> none;
    auto it = owned.find(entity);
    return it == owned.end() ? none : it->second;
}

std::optional<CapabilityId> CapabilityIndex::first_manual_holder(
    const std::string& identity) const {
    auto it = manual_holders.find(identity);
    if (it == manual_holders.end() || it->second.empty()) return std::nullopt;
    // std::set keeps ids ordered, so begin is the smallest holder.
    return *it->second.begin();
}

std::optional<CapabilityId> CapabilityIndex::holder_of(EndpointId endpoint) const {
    auto it = endpoint_owner.find(endpoint);
    if (it == endpoint_owner.end()) return std::nullopt;
    return it->second;
}

const CapabilityIndex& World::capability_index() {
    // With no pending marks the index is already current.
    if (!capabilities.has_pending()) return capability_index_;
    PresenceSchedule& s = presence_schedule;
    for (CapabilityId id : capabilities.take_pending()) {
        // The old and the new owner may now be due for settling or for the Tick's checks.
        if (auto owner = capability_index_.remove(id)) {
            s.settle_candidates.insert(*owner);
            s.tick_entities.insert(*owner);
        }
        auto now = std::as_const(capabilities).find(id);
        // A capability erased from the records is only removed, never re-added.
        if (now == capabilities.end()) continue;
        capability_index_.add(now->second);
        s.settle_candidates.insert(now->second.entity_id);
        s.tick_entities.insert(now->second.entity_id);
    }
    return capability_index_;
}

void World::index_all_capabilities() {
    // In id order into an empty index, as the marks would come: entries are appended.
    capability_index_ = CapabilityIndex{};
    for (const auto& [id, capability] : capabilities) capability_index_.add(capability);
    capabilities.take_pending();  // marks that a plain assignment left
}

}  // namespace karvo::core

#pragma once

#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/ids.hpp"
#include "core/base/persistent_map.hpp"
#include "core/world/records.hpp"

namespace karvo::core {

// A manual entry marks the capability it makes with an identity of this prefix.
inline constexpr std::string_view kManualIdentityPrefix = "manual:";

inline bool is_manual_identity(std::string_view identity) {
    return identity.starts_with(kManualIdentityPrefix);
}

// Whether a manual entry made the capability.
inline bool has_manual_identity(const Capability& capability) {
    for (const std::string& identity : capability.identities) {
        if (is_manual_identity(identity)) return true;
    }
    return false;
}

// Where the engine finds a capability without a walk over all of them: by owning entity, by
// "manual:" identity, and the capability that holds an endpoint. Derived from the capability
// records alone and brought up to date from their write marks before each look-up (see
// World::capability_index); never saved.
struct CapabilityIndex {
    // Shared by copies of the world (see PersistentMap).
    PersistentMap<CapabilityId, EntityId> owner_of;
    PersistentMap<EntityId, std::set<CapabilityId>> owned;
    PersistentMap<std::string, std::set<CapabilityId>> manual_holders;
    PersistentMap<CapabilityId, std::vector<std::string>> manual_of;
    PersistentMap<EndpointId, CapabilityId> endpoint_owner;
    PersistentMap<CapabilityId, std::vector<EndpointId>> endpoints_of;

    // Takes the capability out of every entry; gives the entity that owned it, if any.
    std::optional<EntityId> remove(CapabilityId id);
    // Enters the capability as it is now.
    void add(const Capability& capability);

    // The entity's capabilities in id order (empty when none).
    const std::set<CapabilityId>& owned_by(EntityId entity) const;
    // The capability with the smallest id that holds the "manual:" identity.
    std::optional<CapabilityId> first_manual_holder(const std::string& identity) const;
    std::optional<CapabilityId> holder_of(EndpointId endpoint) const;
};

}  // namespace karvo::core

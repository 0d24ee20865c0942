#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/base/ids.hpp"

namespace karvo::core {

// Which service types are denied, as the world engine sees it. The policy code that owns the
// tables installs a complete copy whenever they change; the engine only reads it.
struct InstalledServicePolicy {
    std::set<std::string> denied;  // normalised service types denied for every entity
    // (entity, normalised service type) -> true: denied for that entity, false: allowed.
    std::map<std::pair<EntityId, std::string>, bool> overrides;
};

struct ServiceOverridePolicy {
    EntityId entity;
    std::string service_type;  // any form; normalised on install
    bool denied = false;
};

// Replaces the process-wide policy. Of several overrides with the same entity and normalised
// type the last one wins. Installing two empty lists still counts as installed.
void install_service_policy(std::vector<std::string> denied,
                            std::vector<ServiceOverridePolicy> overrides);

// False for an empty type and before the first install. An override for the entity beats the
// denied set, in both directions.
bool is_service_denied(std::optional<EntityId> entity, std::string_view service_type);

// True when some override names the entity, whatever its type and flag.
bool has_service_override(EntityId entity);

// Rises with every install (and reset): equal numbers mean the same policy.
std::uint64_t service_policy_generation();

// Back to "nothing installed"; only tests call this.
void reset_service_policy_for_tests();

}  // namespace karvo::core

#pragma once

#include <string>
#include <vector>

#include "core/catalog/service_policy_value.hpp"
#include "core/store/sqlite.hpp"

namespace karvo::core {

// One row of `service_override`: a device's own policy for one catalog type.
struct ServiceOverride {
    std::string entity_id;  // as stored
    std::string service_type;
    ServicePolicy policy = ServicePolicy::Ask;
};

// Every override, ordered by service type, then entity id text; empty on any failure.
std::vector<ServiceOverride> read_service_overrides(sqlite::Connection& connection);

// Installs the catalog rows into the world model's catalog registry, then refreshes the policy
// registry. A statement that will not prepare leaves both registries as they were; a row that
// cannot be read installs an empty catalog (and still refreshes the policy).
void refresh_service_catalog(sqlite::Connection& connection);

// Installs the denied types and the overrides of devices with a valid id into the world
// model's policy registry.
void refresh_service_policy(sqlite::Connection& connection);

}  // namespace karvo::core

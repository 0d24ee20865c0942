#pragma once

#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/base/ids.hpp"
#include "core/catalog/service_policy_value.hpp"
#include "core/store/sqlite.hpp"

namespace karvo::core {

// Both catalog tables read in one go, for views that look up many endpoints.
struct PolicySnapshot {
    std::map<std::string, ServicePolicy> type_policies;
    // Launch scheme -> the types with that scheme, in table order.
    std::map<std::string, std::vector<std::string>> scheme_types;
    // (entity id text, service type) -> the device's own policy.
    std::map<std::pair<std::string, std::string>, ServicePolicy> override_policies;
};

// Reads the snapshot; a table that cannot be read leaves its maps empty, an unreadable row is
// skipped. The caller holds the catalog lock.
PolicySnapshot policy_snapshot(sqlite::Connection& connection);

// catalog_service_type on the snapshot.
std::string snapshot_service_type(const PolicySnapshot& snapshot, std::string_view service_type,
                                  std::string_view scheme);

// The device's override for the type, else the type's policy, else Ask.
ServicePolicy snapshot_policy(const PolicySnapshot& snapshot, EntityId entity,
                              std::string_view service_type);

// The same rule on the tables; never fails (each failed read falls through to the next rule).
ServicePolicy effective_policy(sqlite::Connection& connection, EntityId entity,
                               std::string_view service_type);

}  // namespace karvo::core

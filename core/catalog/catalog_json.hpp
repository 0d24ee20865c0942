#pragma once

#include <nlohmann/json.hpp>
#include <vector>

#include "core/catalog/catalog_lookup.hpp"
#include "core/catalog/catalog_refresh.hpp"
#include "core/catalog/service_policy_value.hpp"

namespace karvo::core {

// "allow", "ask" or "deny" as a JSON string.
nlohmann::json policy_json(ServicePolicy policy);

// One object per entry, in list order: "decided", "policy", "probe", "scheme", "seed", "seen",
// "service_type".
nlohmann::json catalog_entries_json(const std::vector<ServiceCatalogEntry>& entries);

// One object per override, in list order: "entity_id", "policy", "service_type".
nlohmann::json service_overrides_json(const std::vector<ServiceOverride>& overrides);

}  // namespace karvo::core

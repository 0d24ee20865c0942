/*
 * Turns catalog entries and per-entity service overrides into JSON arrays, one object per row,
 * with each policy written as its text.
 */
#include "core/catalog/catalog_json.hpp"

#include <string>

namespace karvo::core {

nlohmann::json policy_json(ServicePolicy policy) {
    return std::string(policy_text(policy));
}

nlohmann::json catalog_entries_json(const std::vector<ServiceCatalogEntry>& entries) {
    // Starting from array() makes an empty input serialize as [] rather than null.
    nlohmann::json list = nlohmann::json::array();
    for (const auto& entry : entries) {
        // Each braced list of key–value pairs becomes a JSON object, and the default object type
        // keeps keys sorted, which gives the key order the header lists.
        list.push_back({{"service_type", entry.service_type},
                        {"scheme", entry.launch_scheme},
                        {"policy", policy_json(entry.policy)},
                        {"probe", entry.probe_kind},
                        {"seed", entry.seed},
                        {"decided", entry.decided},
                        {"seen", entry.seen}});
    }
    return list;
}

nlohmann::json service_overrides_json(const std::vector<ServiceOverride>& overrides) {
    nlohmann::json list = nlohmann::json::array();
    for (const auto& row : overrides) {
        list.push_back({{"entity_id", row.entity_id},
                        {"service_type", row.service_type},
                        {"policy", policy_json(row.policy)}});
    }
    return list;
}

}  // namespace karvo::core

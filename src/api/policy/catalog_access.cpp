#include "src/api/policy/catalog_access.hpp"

#include <mutex>
#include <variant>

namespace karvo {

std::expected<std::vector<core::ServiceCatalogEntry>, std::string> sync_service_catalog(
    LockedConnection& catalog, const core::CatalogSightings& sightings) {
    std::lock_guard guard(catalog.lock);
    return core::list_service_catalog(catalog.connection, sightings);
}

std::vector<core::ServiceOverride> list_service_overrides(LockedConnection& catalog) {
    std::lock_guard guard(catalog.lock);
    return core::read_service_overrides(catalog.connection);
}

core::CatalogSightings catalog_sightings(const core::World& world) {
    core::CatalogSightings seen;
    for (const auto& [id, capability] : world.capabilities) {
        for (const core::Endpoint& endpoint : capability.endpoints) {
            seen.endpoints.push_back({endpoint.service_type, endpoint.scheme});
        }
    }
    for (const auto& [id, observation] : world.observations) {
        for (const core::Attribute& attribute : observation.payload) {
            if (const auto* dns_sd = std::get_if<core::attr::DnsSd>(&attribute)) {
                seen.dns_sd_types.push_back(dns_sd->service_type);
            }
        }
    }
    return seen;
}

}  // namespace karvo

/*
 * Gathers the endpoint service types and schemes of every capability and the service type of every
 * DNS-SD fact for the catalog listing.
 */
#include "src/api/state/catalog_sightings.hpp"

#include <variant>

namespace karvo {

core::CatalogSightings catalog_sightings(const core::World& world) {
    core::CatalogSightings sightings;
    for (const auto& [id, capability] : world.capabilities) {
        for (const core::Endpoint& endpoint : capability.endpoints)
            sightings.endpoints.push_back({endpoint.service_type, endpoint.scheme});
    }
    for (const auto& [id, observation] : world.observations) {
        for (const core::Attribute& attribute : observation.payload) {
            // Duplicates are kept: one type announced by several facts appears once per fact.
            if (const auto* fact = std::get_if<core::attr::DnsSd>(&attribute))
                sightings.dns_sd_types.push_back(fact->service_type);
        }
    }
    return sightings;
}

}  // namespace karvo

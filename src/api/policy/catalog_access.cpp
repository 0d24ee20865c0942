/*
 * Wraps the catalog database calls that the policy routes use; each call holds the catalog
 * connection's lock only for its own length. It also gathers, from a world, the sightings that the
 * listing is built from. Each endpoint service type and scheme pair, and each DNS-SD service type,
 * appears once, in the order first seen.
 */
#include "src/api/policy/catalog_access.hpp"

#include <mutex>
#include <set>
#include <string_view>
#include <utility>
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
    // Each pair and type once, in the order first seen: the listing looks at each only once
    // anyway, and does so under the catalog lock.
    core::CatalogSightings seen;
    // The sets hold views into the world's strings and are used only while this function walks
    // over that world. Example: two capabilities with an http endpoint of the same service type
    // add one pair; an https endpoint of that type adds a second pair.
    std::set<std::pair<std::string_view, std::string_view>> pairs;
    for (const auto& [id, capability] : world.capabilities) {
        for (const core::Endpoint& endpoint : capability.endpoints) {
            if (pairs.emplace(endpoint.service_type, endpoint.scheme).second)
                seen.endpoints.push_back({endpoint.service_type, endpoint.scheme});
        }
    }
    std::set<std::string_view> types;
    for (const auto& [id, observation] : world.observations) {
        for (const core::Attribute& attribute : observation.payload) {
            // Attributes that are not DNS-SD facts give null here and are skipped.
            const auto* dns_sd = core::attribute_if<core::attr::DnsSd>(attribute);
            if (dns_sd && types.insert(dns_sd->service_type).second)
                seen.dns_sd_types.push_back(dns_sd->service_type);
        }
    }
    return seen;
}

}  // namespace karvo

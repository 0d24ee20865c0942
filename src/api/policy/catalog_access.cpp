#include "src/api/policy/catalog_access.hpp"

#include <mutex>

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

}  // namespace karvo

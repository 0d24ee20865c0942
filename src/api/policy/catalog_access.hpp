#pragma once

#include <expected>
#include <string>
#include <vector>

#include "core/catalog/catalog_listing.hpp"
#include "core/catalog/catalog_refresh.hpp"
#include "core/world/world.hpp"
#include "src/stores/app_connection.hpp"

namespace karvo {

// The catalog listing for the browser ("policies"), under the catalog lock; see
// core::list_service_catalog. Fails with the database error's text.
std::expected<std::vector<core::ServiceCatalogEntry>, std::string> sync_service_catalog(
    LockedConnection& catalog, const core::CatalogSightings& sightings);

// What the world shows the listing: every endpoint of every capability, whatever its
// presence, and the service type of every DNS-SD fact of every observation.
core::CatalogSightings catalog_sightings(const core::World& world);

// Every per-device override ("overrides"), under the catalog lock.
std::vector<core::ServiceOverride> list_service_overrides(LockedConnection& catalog);

}  // namespace karvo

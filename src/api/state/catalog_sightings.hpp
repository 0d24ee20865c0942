#pragma once

#include "core/catalog/catalog_listing.hpp"
#include "core/world/world.hpp"

namespace karvo {

// What the catalog listing needs of a world: every endpoint of every capability (whatever its
// presence), in id and list order, and the service type of every DNS-SD fact of every
// observation.
core::CatalogSightings catalog_sightings(const core::World& world);

}  // namespace karvo

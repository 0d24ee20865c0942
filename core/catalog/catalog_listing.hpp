#pragma once

#include <expected>
#include <string>
#include <vector>

#include "core/catalog/catalog_lookup.hpp"
#include "core/store/sqlite.hpp"

namespace karvo::core {

// What the world has produced that the catalog listing looks at: every capability endpoint
// (its own service type, possibly empty or a UPnP type, and its scheme) and the service type
// of every DNS-SD fact of every observation.
struct CatalogSightings {
    struct Endpoint {
        std::string service_type;
        std::string scheme;
    };
    std::vector<Endpoint> endpoints;
    std::vector<std::string> dns_sd_types;
};

// Adds an "ask" row for every endpoint type the catalog lacks (refreshing the registries after
// each insert), then lists the whole catalog sorted by policy (allow, ask, deny), then type,
// with `seen` set for the types the world produced. Fails with the database error's text when
// the listing query cannot run. The caller holds the catalog lock.
std::expected<std::vector<ServiceCatalogEntry>, std::string> list_service_catalog(
    sqlite::Connection& connection, const CatalogSightings& sightings);

}  // namespace karvo::core

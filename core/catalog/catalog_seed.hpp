#pragma once

#include <array>
#include <string_view>

namespace karvo::core {

// One built-in catalog row; the two UPnP rows have no launch scheme (empty text).
struct CatalogSeedRow {
    std::string_view provider_family;
    std::string_view service_type;
    std::string_view launch_scheme;
    std::string_view policy;
    std::string_view classifier;
    std::string_view probe_kind;
};

// The built-in rows merged into the catalog at every start, in merge order.
extern const std::array<CatalogSeedRow, 39> SERVICE_CATALOG_SEED;

}  // namespace karvo::core

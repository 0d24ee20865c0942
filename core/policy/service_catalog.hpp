#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/enums.hpp"

namespace karvo::core {

// One row of the service catalog as the world engine reads it.
struct ServiceCatalogRow {
    std::string service_type;   // as stored; only a row in normalised form can match a lookup
    std::string launch_scheme;  // empty: none, readers fall back to their built-in scheme
    std::optional<CapabilityKind> classifier;
};

// Replaces the process-wide catalog with these rows, in this order.
void install_service_catalog(std::vector<ServiceCatalogRow> rows);

struct ServiceCatalogLookup {
    bool installed = false;  // false: readers use their built-in tables
    std::optional<ServiceCatalogRow> row;
};

// The first installed row whose service type equals `normalized_type` byte for byte. The
// caller normalises the type (normalize_service_type) before asking.
ServiceCatalogLookup find_service_catalog_row(std::string_view normalized_type);

// Back to "nothing installed"; only tests call this.
void reset_service_catalog_for_tests();

}  // namespace karvo::core

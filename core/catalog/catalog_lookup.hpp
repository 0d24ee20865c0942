#pragma once

#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "core/catalog/service_policy_value.hpp"
#include "core/store/sqlite.hpp"

namespace karvo::core {

// One catalog row as the API sees it.
struct ServiceCatalogEntry {
    std::string service_type;
    std::string launch_scheme;
    std::string probe_kind;
    ServicePolicy policy = ServicePolicy::Ask;
    bool seed = false;
    bool decided = false;
    bool seen = false;  // set by the listing only
};

// The error text of a service type that names no catalog row.
inline constexpr std::string_view kInvalidServiceType = "服务类型无效";

// Reads the current row of a statement whose columns are service_type, launch_scheme, policy,
// probe_kind, seed, decided; NULL texts read as "".
sqlite::Result<ServiceCatalogEntry> catalog_entry_from_row(const sqlite::Statement& stmt);

// The row whose type equals `service_type` exactly; nothing on any failure.
std::optional<ServiceCatalogEntry> catalog_entry(sqlite::Connection& connection,
                                                 std::string_view service_type);

// The catalog type a client's text names (as written in lower case, else its normal form);
// only types the catalog holds resolve. The error is kInvalidServiceType.
std::expected<std::string, std::string> resolve_catalog_type(sqlite::Connection& connection,
                                                             std::string_view text);

// The catalog type of an endpoint: the normal form of its own type, else the one type whose
// launch scheme is the endpoint's scheme, else "_{scheme}._tcp".
std::string catalog_service_type(sqlite::Connection& connection, std::string_view service_type,
                                 std::string_view scheme);

}  // namespace karvo::core

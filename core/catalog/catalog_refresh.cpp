/*
 * Loads the catalog and override tables into the world model's registries. refresh_service_catalog
 * installs the catalog rows and then always calls refresh_service_policy, which installs the
 * denied types together with the overrides. read_service_overrides also serves callers that need
 * the stored rows as they are. On a database failure each reader returns nothing or an empty list,
 * never a partial result.
 */
#include "core/catalog/catalog_refresh.hpp"

#include <optional>

#include "core/base/enums.hpp"
#include "core/base/ids.hpp"
#include "core/catalog/catalog_text.hpp"
#include "core/policy/service_catalog.hpp"
#include "core/policy/service_policy.hpp"

namespace karvo::core {
namespace {

// NULL texts read as "" through catalog_text, so only a step or column read error fails the whole
// read.
std::optional<std::vector<ServiceCatalogRow>> read_catalog_rows(sqlite::Statement& stmt) {
    std::vector<ServiceCatalogRow> rows;
    for (;;) {
        auto more = stmt.step();
        if (!more) return std::nullopt;
        if (!*more) return rows;
        auto type = catalog_text(stmt, 0);
        auto scheme = catalog_text(stmt, 1);
        auto classifier = catalog_text(stmt, 2);
        if (!type || !scheme || !classifier) return std::nullopt;
        rows.push_back({std::move(*type), std::move(*scheme), parse_capability_kind(*classifier)});
    }
}

// Only the exact stored text 'deny' counts. Any failure yields an empty list, which then installs
// no denied types at all.
std::vector<std::string> read_denied_types(sqlite::Connection& connection) {
    auto stmt =
        connection.prepare("SELECT service_type FROM service_catalog WHERE policy = 'deny'");
    if (!stmt) return {};
    std::vector<std::string> denied;
    for (;;) {
        auto more = stmt->step();
        if (!more) return {};
        if (!*more) return denied;
        auto type = stmt->text(0);
        if (!type) return {};
        denied.push_back(std::move(*type));
    }
}

}  // namespace

std::vector<ServiceOverride> read_service_overrides(sqlite::Connection& connection) {
    auto stmt = connection.prepare(
        "SELECT entity_id, service_type, policy FROM service_override ORDER BY service_type, "
        "entity_id");
    if (!stmt) return {};
    std::vector<ServiceOverride> overrides;
    for (;;) {
        auto more = stmt->step();
        if (!more) return {};
        if (!*more) return overrides;
        auto entity = stmt->text(0);
        auto type = stmt->text(1);
        auto policy = stmt->text(2);
        // One unreadable row empties the whole list.
        if (!entity || !type || !policy) return {};
        overrides.push_back({std::move(*entity), std::move(*type), policy_from_stored(*policy)});
    }
}

void refresh_service_catalog(sqlite::Connection& connection) {
    auto stmt =
        connection.prepare("SELECT service_type, launch_scheme, classifier FROM service_catalog");
    if (!stmt) return;
    auto rows = read_catalog_rows(*stmt);
    // A failed row read still installs a catalog, an empty one, replacing whatever was installed
    // before.
    install_service_catalog(rows ? std::move(*rows) : std::vector<ServiceCatalogRow>{});
    refresh_service_policy(connection);
}

void refresh_service_policy(sqlite::Connection& connection) {
    std::vector<ServiceOverridePolicy> overrides;
    for (auto& row : read_service_overrides(connection)) {
        // Ids that parse_u128 rejects are skipped, so their rows stay in the table but never reach
        // the registry. The registry is told only whether each override denies.
        const auto entity = parse_u128(row.entity_id);
        if (!entity) continue;
        overrides.push_back(
            {EntityId(*entity), std::move(row.service_type), row.policy == ServicePolicy::Deny});
    }
    install_service_policy(read_denied_types(connection), std::move(overrides));
}

}  // namespace karvo::core

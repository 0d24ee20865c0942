/*
 * Lists the service catalog for display, first adding an 'ask' row for each sighted service type
 * the catalog lacks. list_service_catalog reads a policy snapshot once, inserts a row and
 * refreshes the catalog for each new type, and gathers the types seen in endpoints and DNS-SD
 * facts. read_listing then reads every row and marks the ones whose type is in that set.
 */
#include "core/catalog/catalog_listing.hpp"

#include <algorithm>
#include <set>

#include "core/catalog/catalog_refresh.hpp"
#include "core/catalog/catalog_type.hpp"
#include "core/catalog/policy_snapshot.hpp"

namespace karvo::core {
namespace {

// Adds the type as undecided and not seeded, with policy 'ask'; INSERT OR IGNORE leaves any
// existing row for it untouched, and the result of the statement is dropped.
void insert_seen_type(sqlite::Connection& connection, const std::string& type,
                      const CatalogSightings::Endpoint& endpoint) {
    // With no scheme in the sighting, the launch scheme falls back to the bare service name, while
    // the probe kind still receives the sighting's own, possibly empty, scheme.
    const std::string scheme = endpoint.scheme.empty() ? bare_service_name(type) : endpoint.scheme;
    (void)connection.execute(
        "INSERT OR IGNORE INTO service_catalog (provider_family, service_type, policy, "
        "classifier, launch_scheme, probe_kind, seed, decided) VALUES (?1, ?2, 'ask', "
        "'unknown', ?3, ?4, 0, 0)",
        provider_family_of(type), type, scheme, probe_kind_for(type, endpoint.scheme));
}

std::expected<std::vector<ServiceCatalogEntry>, std::string> read_listing(
    sqlite::Connection& connection, const std::set<std::string>& seen) {
    auto stmt = connection.prepare(
        "SELECT service_type, launch_scheme, policy, probe_kind, seed, decided FROM "
        "service_catalog ORDER BY policy, service_type");
    if (!stmt) return std::unexpected(std::move(stmt.error().message));
    std::vector<ServiceCatalogEntry> entries;
    for (;;) {
        auto more = stmt->step();
        if (!more) {
            if (entries.empty()) return std::unexpected(std::move(more.error().message));
            return std::vector<ServiceCatalogEntry>{};
        }
        if (!*more) break;
        auto entry = catalog_entry_from_row(*stmt);
        if (!entry) return std::vector<ServiceCatalogEntry>{};
        // Rows whose type was sighted are marked; the other rows stay in the list unmarked.
        entry->seen = seen.contains(entry->service_type);
        entries.push_back(std::move(*entry));
    }
    // The SQL orders policies by their text; this stable sort sets the final order by
    // ServicePolicy value, then by type.
    std::stable_sort(entries.begin(), entries.end(), [](const auto& a, const auto& b) {
        if (a.policy != b.policy) return a.policy < b.policy;
        return a.service_type < b.service_type;
    });
    return entries;
}

}  // namespace

std::expected<std::vector<ServiceCatalogEntry>, std::string> list_service_catalog(
    sqlite::Connection& connection, const CatalogSightings& sightings) {
    const PolicySnapshot snapshot = policy_snapshot(connection);
    std::set<std::string> seen;
    std::set<std::string> added;  // the snapshot does not see them
    for (const auto& endpoint : sightings.endpoints) {
        std::string type = snapshot_service_type(snapshot, endpoint.service_type, endpoint.scheme);
        // The snapshot is taken before the loop, so a type inserted here is still missing from it;
        // `added` keeps a second sighting of the same type from inserting and refreshing again.
        if (!snapshot.type_policies.contains(type) && added.insert(type).second) {
            insert_seen_type(connection, type, endpoint);
            // The refresh runs after each insertion, so k new types refresh the catalog k times.
            refresh_service_catalog(connection);
        }
        seen.insert(std::move(type));
    }
    for (const auto& fact_type : sightings.dns_sd_types) {
        // DNS-SD types that fail to normalize are left out of the seen set.
        if (auto normal = normalize_catalog_type(fact_type)) seen.insert(std::move(*normal));
    }
    return read_listing(connection, seen);
}

}  // namespace karvo::core

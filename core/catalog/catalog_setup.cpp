/*
 * Creates or migrates the catalog tables and merges the built-in rows at start.
 * set_up_service_catalog reads the current column names to choose between migrating an old layout
 * and creating the table. It then creates the override table, merges SERVICE_CATALOG_SEED and
 * loads the registries; the merge must come before the refresh so that the registries see the
 * seeded rows. Seed rows are written with seed = 1 and decided = 0 and never overwrite a row the
 * user has decided. The one exception is an 'unknown' classifier, which gives way to the seed's
 * more specific one.
 */
#include "core/catalog/catalog_setup.hpp"

#include <algorithm>
#include <string_view>

#include "core/catalog/catalog_refresh.hpp"
#include "core/catalog/catalog_seed.hpp"

namespace karvo::core {
namespace {

// The key is the family plus the type, so a DNS-SD row and a UPnP row may share the same service
// type text.
constexpr std::string_view kCreateCatalog = R"sql(
CREATE TABLE IF NOT EXISTS service_catalog (
    provider_family TEXT NOT NULL,
    service_type    TEXT NOT NULL,
    policy          TEXT NOT NULL,
    classifier      TEXT,
    launch_scheme   TEXT,
    probe_kind      TEXT,
    seed            INTEGER NOT NULL DEFAULT 0,
    decided         INTEGER NOT NULL DEFAULT 0,
    PRIMARY KEY (provider_family, service_type)
);)sql";

constexpr std::string_view kCreateOverride = R"sql(
CREATE TABLE IF NOT EXISTS service_override (
    entity_id    TEXT NOT NULL,
    service_type TEXT NOT NULL,
    policy       TEXT NOT NULL,
    PRIMARY KEY (entity_id, service_type)
);)sql";

// Earlier versions kept DNS-SD types only, with `scheme` and `probe` and no classifier.
constexpr std::string_view kMigrationBatch = R"sql(
ALTER TABLE service_catalog RENAME TO service_catalog_old;
CREATE TABLE service_catalog (
    provider_family TEXT NOT NULL,
    service_type    TEXT NOT NULL,
    policy          TEXT NOT NULL,
    classifier      TEXT,
    launch_scheme   TEXT,
    probe_kind      TEXT,
    seed            INTEGER NOT NULL DEFAULT 0,
    decided         INTEGER NOT NULL DEFAULT 0,
    PRIMARY KEY (provider_family, service_type)
);
INSERT INTO service_catalog
    (provider_family, service_type, policy, classifier, launch_scheme, probe_kind, seed, decided)
SELECT 'dns-sd', service_type, policy,
       CASE service_type
           WHEN '_http._tcp' THEN 'application'
           WHEN '_https._tcp' THEN 'application'
           WHEN '_ssh._tcp' THEN 'remote-shell'
           WHEN '_smb._tcp' THEN 'file-access'
           WHEN '_rfb._tcp' THEN 'remote-desktop'
           WHEN '_vnc._tcp' THEN 'remote-desktop'
           WHEN '_nfs._tcp' THEN 'file-access'
           WHEN '_ftp._tcp' THEN 'file-access'
           WHEN '_sftp-ssh._tcp' THEN 'file-access'
           WHEN '_airplay._tcp' THEN 'media-playback'
           WHEN '_raop._tcp' THEN 'media-playback'
           ELSE 'unknown'
       END,
       scheme, probe, seed, decided
FROM service_catalog_old;
DROP TABLE service_catalog_old;)sql";

// On a conflict the update is skipped when the stored row is decided, so the user's policy and the
// row's other columns stay. An undecided row takes every seed value: one stored as 'ask' for a
// type the seed lists as 'deny' becomes 'deny' with seed = 1.
constexpr std::string_view kSeedUpsert =
    "INSERT INTO service_catalog\n"
    "                    (provider_family, service_type, policy, classifier, launch_scheme, "
    "probe_kind, seed, decided)\n"
    "                 VALUES (?1, ?2, ?3, ?4, ?5, ?6, 1, 0)\n"
    "                 ON CONFLICT(provider_family, service_type) DO UPDATE SET\n"
    "                    policy = excluded.policy,\n"
    "                    classifier = excluded.classifier,\n"
    "                    launch_scheme = excluded.launch_scheme,\n"
    "                    probe_kind = excluded.probe_kind,\n"
    "                    seed = 1\n"
    "                 WHERE service_catalog.decided = 0";

// Runs after the upsert for every seed row, so a decided row that the upsert left alone still gets
// the seed's classifier when its own is 'unknown'. The ?3 <> 'unknown' test keeps a specific
// classifier from being replaced by 'unknown'. A NULL classifier never equals 'unknown', so this
// statement leaves it as it is.
constexpr std::string_view kClassifierFill =
    "UPDATE service_catalog SET classifier = ?3\n"
    "                 WHERE provider_family = ?1 AND service_type = ?2\n"
    "                   AND classifier = 'unknown' AND ?3 <> 'unknown'";

bool has_column(const std::vector<std::string>& names, std::string_view name) {
    return std::find(names.begin(), names.end(), name) != names.end();
}

// Immediate mode takes the write lock before the batch runs. An exec failure returns without
// reaching commit.
sqlite::Result<void> migrate(sqlite::Connection& connection) {
    auto tx = sqlite::Transaction::begin(connection, sqlite::TransactionMode::Immediate);
    if (!tx) return std::unexpected(std::move(tx.error()));
    if (auto ran = connection.exec(kMigrationBatch); !ran) return ran;
    return tx->commit();
}

}  // namespace

// Column 1 of table_info is the column name. A missing table gives no rows and so an empty list,
// which set_up_service_catalog handles like a fresh start.
std::vector<std::string> service_catalog_columns(sqlite::Connection& connection) {
    auto stmt = connection.prepare("PRAGMA table_info(service_catalog)");
    if (!stmt) return {};
    std::vector<std::string> names;
    for (;;) {
        auto row = stmt->step();
        if (!row) return {};
        if (!*row) return names;
        auto name = stmt->text(1);
        if (!name) return {};
        names.push_back(std::move(*name));
    }
}

void merge_service_catalog_seed(sqlite::Connection& connection) {
    // Both statements are prepared once and reused for all 39 rows. If one fails to prepare, the
    // other still runs for each row.
    auto upsert = connection.prepare(kSeedUpsert);
    auto fill = connection.prepare(kClassifierFill);
    for (const auto& row : SERVICE_CATALOG_SEED) {
        if (upsert) {
            (void)upsert->execute(row.provider_family, row.service_type, row.policy, row.classifier,
                                  row.launch_scheme, row.probe_kind);
        }
        if (fill) (void)fill->execute(row.provider_family, row.service_type, row.classifier);
    }
}

std::expected<void, std::string> set_up_service_catalog(sqlite::Connection& connection) {
    const auto columns = service_catalog_columns(connection);
    if (has_column(columns, "scheme") && !has_column(columns, "provider_family")) {
        if (auto migrated = migrate(connection); !migrated) {
            return std::unexpected("migrate service catalog: " + migrated.error().message);
        }
    } else if (auto created = connection.exec(kCreateCatalog); !created) {
        return std::unexpected("create service catalog: " + created.error().message);
    }
    if (auto created = connection.exec(kCreateOverride); !created) {
        return std::unexpected("create service override: " + created.error().message);
    }
    // The merge's failures are ignored, so start-up succeeds once both tables exist. The refresh
    // then loads whatever rows the table holds.
    merge_service_catalog_seed(connection);
    refresh_service_catalog(connection);
    return {};
}

}  // namespace karvo::core

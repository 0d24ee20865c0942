/*
 * Holds the schema steps that raise a store file one version at a time, and the loop that runs
 * them. Each step works on an already open transaction through its connection; most only create
 * tables or indexes with IF NOT EXISTS, one adds a column after checking for it, and the first
 * refuses files with unknown entity kinds. migrate picks the step for the current version from
 * MIGRATIONS, runs it and the new version row in one transaction, commits, and repeats.
 */
#include "core/store/migrations.hpp"

#include <string>

#include "core/store/schema.hpp"

namespace karvo::core {
namespace {

// Runs the SQL on the transaction's own connection, so it takes effect inside the open transaction
// and is undone with it.
StoreResult<void> exec(sqlite::Transaction& tx, std::string_view sql) {
    return lift(tx.connection().exec(sql));
}

}  // namespace

// Fails before changing anything when any entity has a kind other than 'device' or 'site', with a
// message naming the first such kind found; otherwise adds the manual_pins table.
StoreResult<void> migrate_1_to_2(sqlite::Transaction& tx) {
    auto query =
        lift(tx.connection().prepare("SELECT kind FROM entities WHERE kind NOT IN ('device', "
                                     "'site') LIMIT 1"));
    if (!query) return std::unexpected(std::move(query.error()));
    auto row = lift(query->step());
    if (!row) return std::unexpected(std::move(row.error()));
    if (*row) {
        auto kind = lift(query->text(0));
        if (!kind) return std::unexpected(std::move(kind.error()));
        return std::unexpected(StoreError::message("迁移中止：不认识的实体种类 " + *kind));
    }
    return exec(tx, R"sql(
CREATE TABLE IF NOT EXISTS manual_pins (
    pin TEXT PRIMARY KEY,
    kind TEXT NOT NULL,
    allocated_at TEXT NOT NULL,
    retired_at TEXT
);)sql");
}

StoreResult<void> migrate_2_to_3(sqlite::Transaction& tx) {
    // Two partial unique indexes split the candidates: those with a host MAC are unique per MAC,
    // scheme, port and path, those without one per address, scheme, port and path.
    return exec(tx, R"sql(
CREATE TABLE IF NOT EXISTS candidates (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    host_mac TEXT,
    address TEXT NOT NULL,
    port INTEGER NOT NULL,
    scheme TEXT NOT NULL,
    path TEXT NOT NULL,
    title TEXT,
    server TEXT,
    first_seen_at TEXT NOT NULL,
    last_seen_at TEXT NOT NULL,
    last_checked_at TEXT NOT NULL,
    failure_count INTEGER NOT NULL DEFAULT 0,
    last_error TEXT,
    status TEXT NOT NULL,
    accepted_observation_id TEXT
);
CREATE UNIQUE INDEX IF NOT EXISTS candidates_by_mac
    ON candidates (host_mac, scheme, port, path) WHERE host_mac IS NOT NULL;
CREATE UNIQUE INDEX IF NOT EXISTS candidates_by_addr
    ON candidates (address, scheme, port, path) WHERE host_mac IS NULL;
CREATE TABLE IF NOT EXISTS candidate_settings (
    key TEXT PRIMARY KEY,
    value TEXT NOT NULL
);)sql");
}

StoreResult<void> migrate_3_to_4(sqlite::Transaction& tx) {
    return exec(tx, R"sql(
CREATE TABLE IF NOT EXISTS projection_pins (
    projection TEXT NOT NULL,
    position INTEGER NOT NULL,
    capability_id TEXT NOT NULL,
    locator TEXT NOT NULL,
    scheme TEXT,
    last_name TEXT NOT NULL,
    created_at TEXT NOT NULL,
    PRIMARY KEY (projection, position)
);
CREATE TABLE IF NOT EXISTS projection_revisions (
    projection TEXT PRIMARY KEY,
    revision INTEGER NOT NULL
);
CREATE TABLE IF NOT EXISTS icons (
    hash TEXT PRIMARY KEY,
    mime TEXT NOT NULL,
    bytes BLOB NOT NULL,
    width INTEGER,
    height INTEGER,
    source_url TEXT,
    origin_trust TEXT NOT NULL,
    created_at TEXT NOT NULL
);
CREATE TABLE IF NOT EXISTS icon_assignments (
    target_kind TEXT NOT NULL,
    target_id TEXT NOT NULL,
    target_locator TEXT NOT NULL,
    hash TEXT NOT NULL,
    origin TEXT NOT NULL,
    updated_at TEXT NOT NULL,
    PRIMARY KEY (target_kind, target_locator)
);)sql");
}

StoreResult<void> migrate_4_to_5(sqlite::Transaction& tx) {
    // ALTER TABLE has no IF NOT EXISTS form, so the step first counts a `section` column in
    // projection_pins and, at a count above zero, returns without altering, which lets a file that
    // already has the column pass.
    auto query = lift(tx.connection().prepare(
        "SELECT count(*) FROM pragma_table_info('projection_pins') WHERE name = 'section'"));
    if (!query) return std::unexpected(std::move(query.error()));
    auto row = lift(query->step());
    if (!row) return std::unexpected(std::move(row.error()));
    auto count = lift(query->integer(0));
    if (!count) return std::unexpected(std::move(count.error()));
    if (*count != 0) return {};
    return exec(tx, "ALTER TABLE projection_pins ADD COLUMN section TEXT NOT NULL DEFAULT ''");
}

StoreResult<void> migrate_5_to_6(sqlite::Transaction& tx) {
    return exec(tx, R"sql(
CREATE TABLE IF NOT EXISTS device_names (
    key TEXT PRIMARY KEY,
    name TEXT NOT NULL,
    updated_at TEXT NOT NULL
);)sql");
}

StoreResult<void> migrate_6_to_7(sqlite::Transaction& tx) {
    return exec(tx, R"sql(
CREATE TABLE IF NOT EXISTS device_groups (
    key TEXT PRIMARY KEY,
    group_id TEXT NOT NULL,
    updated_at TEXT NOT NULL
);)sql");
}

StoreResult<void> migrate_7_to_8(sqlite::Transaction& tx) {
    return exec(tx, R"sql(
CREATE TABLE IF NOT EXISTS capability_names (
    key TEXT PRIMARY KEY,
    name TEXT NOT NULL,
    updated_at TEXT NOT NULL
);)sql");
}

StoreResult<void> migrate_8_to_9(sqlite::Transaction& tx) {
    return exec(tx, R"sql(
CREATE TABLE IF NOT EXISTS bookmarks (
    id TEXT PRIMARY KEY,
    url TEXT NOT NULL,
    name TEXT NOT NULL,
    alias TEXT,
    created_at TEXT NOT NULL,
    updated_at TEXT NOT NULL,
    last_opened_at TEXT,
    open_count INTEGER NOT NULL DEFAULT 0,
    legacy_locator TEXT UNIQUE
);)sql");
}

// Each pass runs MIGRATIONS[version - 1], the rung whose `from` is `version`: from 3 it runs {3,
// 4}, stores "4" and goes on from 4. A version already at or above SCHEMA_VERSION leaves the loop
// at once and succeeds without touching the file.
StoreResult<void> migrate(sqlite::Connection& connection, std::uint32_t version) {
    while (version < SCHEMA_VERSION) {
        // Version 0 has no rung below it and a version past the last rung has none to pick; both
        // end with a message naming the version.
        if (version == 0 || version > MIGRATIONS.size()) {
            return std::unexpected(
                StoreError::message("没有从版本 " + std::to_string(version) + " 出发的迁移"));
        }
        const MigrationStep& rung = MIGRATIONS[version - 1];
        // Immediate mode takes SQLite's write lock at BEGIN, so no other writer can slip in
        // between the step's reads and its writes.
        auto tx = lift(sqlite::Transaction::begin(connection, sqlite::TransactionMode::Immediate));
        if (!tx) return std::unexpected(std::move(tx.error()));
        // Leaving early drops `tx`, which rolls the step back.
        if (auto stepped = rung.step(*tx); !stepped) return stepped;
        // Written on the same connection while `tx` is open, the new version commits together with
        // the step's schema changes.
        if (auto written = lift(connection.execute(
                "INSERT OR REPLACE INTO meta (key, value) VALUES ('schema_version', ?1)",
                std::to_string(rung.to)));
            !written) {
            return written;
        }
        if (auto committed = lift(tx->commit()); !committed) return committed;
        version = rung.to;
    }
    return {};
}

}  // namespace karvo::core

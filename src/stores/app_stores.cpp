/*
 * Opens each application store as its own WAL connection on karvo.db and checks it at start-up.
 * open_app_stores walks a table of StoreSpec entries that matches the AppStores slots index for
 * index, and calls open_store for each entry. open_store opens the connection, sets WAL and the 30
 * s busy timeout, runs each count query to prove its table can be read and, for the control store,
 * runs the control batch. The first failure stops the walk and becomes the one returned line, with
 * the store and table labels in front.
 */
#include "src/stores/app_stores.hpp"

#include <initializer_list>
#include <string_view>

namespace karvo {
namespace {

namespace sqlite = core::sqlite;

// The earlier per-device grants are gone for good; the blocks table is kept across starts.
constexpr std::string_view kControlBatch =
    "DROP TABLE IF EXISTS control_grants;\n"
    "            CREATE TABLE IF NOT EXISTS control_blocks (\n"
    "                key TEXT PRIMARY KEY,\n"
    "                adapter TEXT NOT NULL,\n"
    "                blocked_at TEXT NOT NULL,\n"
    "                blocked_by TEXT NOT NULL\n"
    "            )";

// A query whose one row shows that a table can be read, with the name the error gives for it.
struct CountedTable {
    std::string_view count_sql;
    std::string_view label;  // put in front of the error of a failed count
};

// The tables to check for one store; with control set, kControlBatch runs after the counts.
struct StoreSpec {
    std::string_view label;  // put in front of every failure line; empty for some stores
    std::initializer_list<CountedTable> tables;
    bool control = false;
};

// Runs a one-row count; the number is not needed, only that the table can be read.
sqlite::Result<void> count_rows(sqlite::Connection& connection, std::string_view sql) {
    // Errors from prepare, step and the column read are each returned. A step that yields no row
    // still counts as success.
    auto stmt = connection.prepare(sql);
    if (!stmt) return std::unexpected(std::move(stmt.error()));
    auto row = stmt->step();
    if (!row) return std::unexpected(std::move(row.error()));
    // The first column is read only when a row came back, and its value is discarded.
    if (*row) {
        if (auto count = stmt->integer(0); !count) return std::unexpected(std::move(count.error()));
    }
    return {};
}

std::expected<SharedConnection, std::string> open_store(const std::filesystem::path& path,
                                                        const StoreSpec& spec) {
    // With an empty label no ": " is put in front, so errors read "bookmarks: ..." rather than ":
    // bookmarks: ...".
    const std::string prefix = spec.label.empty() ? "" : std::string(spec.label) + ": ";
    auto connection = open_app_connection(path);
    if (!connection) return std::unexpected(prefix + connection.error().message);
    (void)set_wal_journal(*connection);
    (void)set_busy_timeout(*connection, kAppStoreBusyTimeoutMs);
    // The WAL and busy-timeout results above are ignored; only these counts decide whether the
    // store opened. For example, a failed launchpad count reads "launchpad: launchpad: no such
    // table: projection_pins".
    for (const auto& table : spec.tables) {
        if (auto counted = count_rows(*connection, table.count_sql); !counted) {
            return std::unexpected(prefix + std::string(table.label) + ": " +
                                   counted.error().message);
        }
    }
    // The control store has no tables to count, so for it this batch is the only check.
    if (spec.control) {
        if (auto created = connection->exec(kControlBatch); !created) {
            return std::unexpected(prefix + "control blocks: " + created.error().message);
        }
    }
    return std::make_shared<LockedConnection>(std::move(*connection));
}

}  // namespace

std::expected<AppStores, std::string> open_app_stores(const std::filesystem::path& data_dir) {
    const auto path = database_path(data_dir);
    // Seven specs, in the same order as the seven slots below; a new store needs an entry at the
    // same index in both arrays.
    const StoreSpec specs[] = {
        {"manual pins", {{"SELECT count(*) FROM manual_pins", "manual_pins"}}},
        {"candidates", {{"SELECT count(*) FROM candidates", "candidates"}}},
        {"launchpad", {{"SELECT count(*) FROM projection_pins", "launchpad"}}},
        {"icons", {{"SELECT count(*) FROM icon_assignments", "icons"}}},
        {"", {{"SELECT count(*) FROM bookmarks", "bookmarks"}}},
        {"",
         {{"SELECT count(*) FROM device_names", "device names"},
          {"SELECT count(*) FROM device_groups", "device groups"},
          {"SELECT count(*) FROM capability_names", "capability names"}}},
        {"", {}, true},
    };
    AppStores stores;
    // Pointers into the local stores, filled by index from the matching spec.
    SharedConnection* slots[] = {&stores.manual_pins, &stores.candidates, &stores.launchpad,
                                 &stores.icons,       &stores.bookmarks,  &stores.names,
                                 &stores.control};
    for (std::size_t i = 0; i < std::size(specs); ++i) {
        auto opened = open_store(path, specs[i]);
        // On an error the connections opened so far are released together with the local stores.
        if (!opened) return std::unexpected(std::move(opened.error()));
        *slots[i] = std::move(*opened);
    }
    return stores;
}

}  // namespace karvo

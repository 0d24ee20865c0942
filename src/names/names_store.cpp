/*
 * Reads and writes the device_names, capability_names and device_groups tables, each a map from
 * key to text. All three share one read routine and one write routine, driven by each table's SQL,
 * so they behave alike. A read fills a NamesMap row by row, and a write upserts or deletes one
 * key. The load functions run a read under the connection's lock and turn a failure into a logged,
 * empty map.
 */
#include "src/names/names_store.hpp"

#include <cstdio>
#include <mutex>

#include "core/base/timestamp.hpp"

namespace karvo {
namespace {

std::expected<NamesMap, std::string> read_table(core::sqlite::Connection& connection,
                                                std::string_view sql) {
    // Failures of prepare, step and text all surface as the error's message text alone.
    auto stmt = connection.prepare(sql);
    if (!stmt) return std::unexpected(std::move(stmt.error().message));
    NamesMap map;
    for (;;) {
        auto row = stmt->step();
        if (!row) return std::unexpected(std::move(row.error().message));
        // step answers false once the rows run out, so an empty table gives an empty map.
        if (!*row) return map;
        auto key = stmt->text(0);
        if (!key) return std::unexpected(std::move(key.error().message));
        auto value = stmt->text(1);
        if (!value) return std::unexpected(std::move(value.error().message));
        // With insert_or_assign, a later row with the same key replaces an earlier one.
        map.insert_or_assign(std::move(*key), std::move(*value));
    }
}

// The placeholders are numbered, so set_row binds the same argument order for all three tables.
struct TableSql {
    std::string_view upsert;  // ?1 key, ?2 value, ?3 time
    std::string_view remove;  // ?1 key
};

// ON CONFLICT keeps the row and replaces its name and time, leaving one row per key.
constexpr TableSql kDeviceNamesSql{
    "INSERT INTO device_names (key, name, updated_at) VALUES (?1, ?2, ?3) "
    "ON CONFLICT(key) DO UPDATE SET name = excluded.name, updated_at = excluded.updated_at",
    "DELETE FROM device_names WHERE key = ?1"};
constexpr TableSql kCapabilityNamesSql{
    "INSERT INTO capability_names (key, name, updated_at) VALUES (?1, ?2, ?3) "
    "ON CONFLICT(key) DO UPDATE SET name = excluded.name, updated_at = excluded.updated_at",
    "DELETE FROM capability_names WHERE key = ?1"};
constexpr TableSql kDeviceGroupsSql{
    "INSERT INTO device_groups (key, group_id, updated_at) VALUES (?1, ?2, ?3) "
    "ON CONFLICT(key) DO UPDATE SET group_id = excluded.group_id, updated_at = "
    "excluded.updated_at",
    "DELETE FROM device_groups WHERE key = ?1"};

std::expected<void, std::string> set_row(core::sqlite::Connection& connection, const TableSql& sql,
                                         std::string_view key,
                                         const std::optional<std::string>& value) {
    // Each write takes the current time, passes it through clamp_for_store, and stores its text
    // form as updated_at; a delete binds only the key.
    core::sqlite::Result<void> done =
        value ? connection.execute(sql.upsert, key, *value,
                                   core::time_text(core::clamp_for_store(core::Timestamp::now())))
              : connection.execute(sql.remove, key);
    if (!done) return std::unexpected(std::move(done.error().message));
    return {};
}

// `read` is one of the three read_ functions. `label` names the table in the error line.
NamesMap load(LockedConnection& names, std::string_view label,
              std::expected<NamesMap, std::string> (*read)(core::sqlite::Connection&)) {
    std::expected<NamesMap, std::string> map;
    {
        // The lock is held only for the read; the error line is written after it is released.
        std::scoped_lock lock(names.lock);
        map = read(names.connection);
    }
    if (map) return std::move(*map);
    const std::string line = std::string(label) + ": " + map.error() + "\n";
    // The error goes to standard error in one fwrite. The caller then gets an empty map, so that
    // answer shows no user-given names or groups.
    std::fwrite(line.data(), 1, line.size(), stderr);
    return {};
}

}  // namespace

std::expected<NamesMap, std::string> read_device_names(core::sqlite::Connection& connection) {
    return read_table(connection, "SELECT key, name FROM device_names");
}

std::expected<NamesMap, std::string> read_capability_names(core::sqlite::Connection& connection) {
    return read_table(connection, "SELECT key, name FROM capability_names");
}

std::expected<NamesMap, std::string> read_device_groups(core::sqlite::Connection& connection) {
    return read_table(connection, "SELECT key, group_id FROM device_groups");
}

std::expected<void, std::string> set_device_name(core::sqlite::Connection& connection,
                                                 std::string_view key,
                                                 const std::optional<std::string>& name) {
    return set_row(connection, kDeviceNamesSql, key, name);
}

std::expected<void, std::string> set_capability_name(core::sqlite::Connection& connection,
                                                     std::string_view key,
                                                     const std::optional<std::string>& name) {
    return set_row(connection, kCapabilityNamesSql, key, name);
}

std::expected<void, std::string> set_device_group(core::sqlite::Connection& connection,
                                                  std::string_view key,
                                                  const std::optional<std::string>& group) {
    return set_row(connection, kDeviceGroupsSql, key, group);
}

NamesMap load_device_names(LockedConnection& names) {
    return load(names, "device names", read_device_names);
}

NamesMap load_capability_names(LockedConnection& names) {
    return load(names, "capability names", read_capability_names);
}

NamesMap load_device_groups(LockedConnection& names) {
    return load(names, "device groups", read_device_groups);
}

}  // namespace karvo

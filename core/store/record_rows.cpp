/*
 * Turns the world's entities and capabilities into rows of five tables and writes them, either by
 * emptying every table and inserting all rows or by changing only rows that differ from the
 * previous save. SavedRecords holds shared pointers to the saved records and the row count each
 * table should end with; a record whose pointer is the same in both saves is skipped. For changed
 * records the old and new rows are both built, and a sorted set difference on whole rows leaves
 * just the rows to delete and to insert.
 */
#include "core/store/record_rows.hpp"

#include <algorithm>
#include <array>
#include <compare>
#include <iterator>
#include <string>
#include <string_view>
#include <tuple>

#include "core/store/row_values.hpp"
#include "core/store/stored_time.hpp"

namespace karvo::core {
namespace {

using Text = std::string;
using OptionalText = std::optional<std::string>;

// Columns follow the insert statement's placeholders and key() is the subset the delete binds, so
// both must stay in step with kTable.
struct EntityRow {
    Text id, kind, display_name, presence, created_at;
    OptionalText forgotten_at, absorbed_by;
    auto columns() const {
        return std::tie(id, kind, display_name, presence, created_at, forgotten_at, absorbed_by);
    }
    auto key() const { return std::tie(id); }
    // Defaulted ordering compares members in declaration order, which std::sort and
    // std::set_difference below need; two rows are equal only when every column is.
    friend auto operator<=>(const EntityRow&, const EntityRow&) = default;
};

struct KeyRow {
    Text key_class, value, entity_id;
    auto columns() const { return std::tie(key_class, value, entity_id); }
    // The delete matches on class and value alone; a key moved to another entity is deleted under
    // its old row and inserted under the new one.
    auto key() const { return std::tie(key_class, value); }
    friend auto operator<=>(const KeyRow&, const KeyRow&) = default;
};

struct LocatorRow {
    Text entity_id, ip, scope, expires_at;
    auto columns() const { return std::tie(entity_id, ip, scope, expires_at); }
    auto key() const { return std::tie(entity_id, ip); }
    friend auto operator<=>(const LocatorRow&, const LocatorRow&) = default;
};

struct CapabilityRow {
    Text id, entity_id, natural_key, kind, name, presence, identities;
    auto columns() const {
        return std::tie(id, entity_id, natural_key, kind, name, presence, identities);
    }
    auto key() const { return std::tie(id); }
    friend auto operator<=>(const CapabilityRow&, const CapabilityRow&) = default;
};

struct EndpointRow {
    Text id, capability_id, scheme, service_type, host;
    std::optional<std::uint16_t> port;
    OptionalText path;
    Text scope, locator;
    auto columns() const {
        return std::tie(id, capability_id, scheme, service_type, host, port, path, scope, locator);
    }
    auto key() const { return std::tie(id); }
    friend auto operator<=>(const EndpointRow&, const EndpointRow&) = default;
};

// The table of each row type: its slot in SavedRecords::counts, its name and its statements.
struct TableSql {
    // Index of the table in kTables, Statements and SavedRecords::counts; the five specializations
    // use 0 to 4.
    std::size_t slot;
    std::string_view name;
    std::string_view insert;
    std::string_view remove;  // by the row's key
};
// Only the specializations below are used; the empty primary template gives each row type a name
// to look up.
template <class Row>
constexpr TableSql kTable{};
template <>
constexpr TableSql kTable<EntityRow>{
    0, "entities",
    "INSERT INTO entities (id, kind, display_name, presence, created_at, forgotten_at, "
    "absorbed_by) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7)",
    "DELETE FROM entities WHERE id = ?1"};
template <>
constexpr TableSql kTable<KeyRow>{
    1, "identity_keys", "INSERT INTO identity_keys (class, value, entity_id) VALUES (?1, ?2, ?3)",
    "DELETE FROM identity_keys WHERE class = ?1 AND value = ?2"};
template <>
constexpr TableSql kTable<LocatorRow>{
    2, "locators",
    "INSERT INTO locators (entity_id, ip, scope, expires_at) VALUES (?1, ?2, ?3, ?4)",
    "DELETE FROM locators WHERE entity_id = ?1 AND ip = ?2"};
template <>
constexpr TableSql kTable<CapabilityRow>{
    3, "capabilities",
    "INSERT INTO capabilities (id, entity_id, natural_key, kind, name, presence, identities) "
    "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7)",
    "DELETE FROM capabilities WHERE id = ?1"};
template <>
constexpr TableSql kTable<EndpointRow>{
    4, "endpoints",
    "INSERT INTO endpoints (id, capability_id, scheme, service_type, host, port, path, scope, "
    "locator) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9)",
    "DELETE FROM endpoints WHERE id = ?1"};

// In slot order.
constexpr std::array kTables = {kTable<EntityRow>, kTable<KeyRow>, kTable<LocatorRow>,
                                kTable<CapabilityRow>, kTable<EndpointRow>};

// The rows of some records, per table.
struct Rows {
    std::vector<EntityRow> entities;
    std::vector<KeyRow> keys;
    std::vector<LocatorRow> locators;
    std::vector<CapabilityRow> capabilities;
    std::vector<EndpointRow> endpoints;

    template <class F>
    auto each_table(F&& f) {
        // Braced initialization evaluates the calls left to right, so tables are visited in slot
        // order: entities before keys, capabilities before endpoints. Each call must return a
        // value to fill the tuple, which is why callers return 0.
        return std::tuple{f(entities), f(keys), f(locators), f(capabilities), f(endpoints)};
    }
    void clear() {
        each_table([](auto& rows) {
            rows.clear();
            return 0;
        });
    }
};

// Joins identities with newlines, none before the first: {"a", "b"} gives "a\nb" and an empty list
// gives an empty text.
std::string joined_identities(const std::vector<std::string>& identities) {
    std::string out;
    for (const auto& identity : identities) {
        if (!out.empty()) out.push_back('\n');
        out += identity;
    }
    return out;
}

void add_rows(EntityId id, const Entity& entity, Rows& out) {
    const std::string id_column = id_text(id);
    const std::string created_at = stored_time_text(entity.created_at);
    // The entity keeps no time of forgetting; readers only test the column for NULL.
    OptionalText forgotten_at = entity.forgotten ? OptionalText(created_at) : std::nullopt;
    OptionalText absorbed_by;
    if (entity.absorbed_by) absorbed_by = id_text(*entity.absorbed_by);
    out.entities.push_back(EntityRow{id_column, Text(stored_text(entity.kind)), entity.display_name,
                                     Text(stored_text(entity.presence)), created_at,
                                     std::move(forgotten_at), std::move(absorbed_by)});
    // An entity that is not active is written as its entity row alone; saved_records skips the
    // same entities when counting keys and locators.
    if (!entity.is_active()) return;
    for (const auto& key : entity.identity_keys) {
        out.keys.push_back(KeyRow{Text(stored_text(key.key_class)), key.value, id_column});
    }
    for (const auto& locator : entity.locators) {
        out.locators.push_back(LocatorRow{id_column, ip_text(locator.ip),
                                          Text(stored_text(locator.scope)),
                                          stored_time_text(locator.expires_at)});
    }
}

// A capability writes its own row and one endpoint row per endpoint, with no check of its
// presence.
void add_rows(CapabilityId id, const Capability& capability, Rows& out) {
    const std::string id_column = id_text(id);
    out.capabilities.push_back(CapabilityRow{
        id_column, id_text(capability.entity_id), capability.natural_key,
        Text(stored_text(capability.kind)), capability.name, Text(stored_text(capability.presence)),
        joined_identities(capability.identities)});
    // The owner, not the endpoint's own field, names the capability.
    for (const auto& e : capability.endpoints) {
        out.endpoints.push_back(EndpointRow{id_text(e.id), id_column, e.scheme, e.service_type,
                                            e.host, e.port, e.path, Text(stored_text(e.scope)),
                                            Text(stored_text(e.locator))});
    }
}

template <class Record>
void add_record_rows(const Record& record, Rows& out) {
    add_rows(record->first, record->second, out);
}

// The prepared insert or delete of every table.
struct Statements {
    std::array<std::optional<sqlite::Statement>, 5> statements;

    // Prepares one statement per table into its slot, all inserts or all deletes as `inserts`
    // says; the first failure to prepare ends it.
    static StoreResult<Statements> prepare(sqlite::Connection& c, bool inserts) {
        Statements out;
        for (const TableSql& sql : kTables) {
            auto statement = lift(c.prepare(inserts ? sql.insert : sql.remove));
            if (!statement) return error_of(statement);
            out.statements[sql.slot].emplace(std::move(*statement));
        }
        return out;
    }

    template <class Row, class Columns>
    StoreResult<void> run(const Columns& columns) {
        auto& statement = *statements[kTable<Row>.slot];
        // std::apply spreads the tied columns into execute's arguments, in the order columns() or
        // key() lists them.
        return lift(std::apply([&](const auto&... c) { return statement.execute(c...); }, columns));
    }
};

// Inserts every row of `rows`.
StoreResult<void> insert_rows(Statements& inserts, Rows& rows) {
    // Starts as success; after a failure every later row, in this table and the next, is skipped,
    // and that failure is returned.
    StoreResult<void> result;
    rows.each_table([&]<class Row>(const std::vector<Row>& table) {
        for (const Row& row : table) {
            if (!result) break;
            result = inserts.run<Row>(row.columns());
        }
        return 0;
    });
    return result;
}

template <class Row>
std::vector<Row> sorted_difference(std::vector<Row>& of, std::vector<Row>& without) {
    std::sort(of.begin(), of.end());
    std::sort(without.begin(), without.end());
    std::vector<Row> out;
    std::set_difference(of.begin(), of.end(), without.begin(), without.end(),
                        std::back_inserter(out));
    return out;
}

// Walks two id-ordered record lists side by side and adds the rows of every record that is
// not the same in both: the earlier rows to `was`, the later to `is`.
template <class Record>
void changed_rows(const std::vector<Record>& before, const std::vector<Record>& after, Rows& was,
                  Rows& is) {
    auto b = before.begin();
    auto a = after.begin();
    while (b != before.end() || a != after.end()) {
        if (a == after.end() || (b != before.end() && (*b)->first < (*a)->first)) {
            add_record_rows(*b++, was);
        } else if (b == before.end() || (*a)->first < (*b)->first) {
            add_record_rows(*a++, is);
        } else {
            // A changed record adds its whole old and new rows; the set difference later drops
            // those left alike, so a new display name deletes and reinserts only the entity row,
            // not its keys and locators.
            if (*b != *a) {
                add_record_rows(*b, was);
                add_record_rows(*a, is);
            }
            ++b;
            ++a;
        }
    }
}

}  // namespace

// Slot 0 counts every entity and slot 3 every capability; slots 1 and 2 count keys and locators of
// active entities only, and slot 4 every endpoint, matching what add_rows writes.
SavedRecords saved_records(const World& world) {
    SavedRecords out;
    out.entities.reserve(world.entities.size());
    for (auto it = world.entities.begin(); it != world.entities.end(); ++it) {
        out.entities.push_back(it.shared());
        const Entity& entity = it->second;
        if (!entity.is_active()) continue;
        out.counts[1] += entity.identity_keys.size();
        out.counts[2] += entity.locators.size();
    }
    out.capabilities.reserve(world.capabilities.size());
    for (auto it = world.capabilities.begin(); it != world.capabilities.end(); ++it) {
        out.capabilities.push_back(it.shared());
        out.counts[4] += it->second.endpoints.size();
    }
    out.counts[0] = out.entities.size();
    out.counts[3] = out.capabilities.size();
    return out;
}

// Empties the five tables in slot order, then inserts record by record; clearing `rows` for each
// record keeps one record's rows in memory at a time.
StoreResult<void> rewrite_record_rows(sqlite::Connection& c, const SavedRecords& records) {
    for (const TableSql& sql : kTables) {
        if (auto deleted = lift(c.exec("DELETE FROM " + std::string(sql.name))); !deleted) {
            return deleted;
        }
    }
    auto inserts = Statements::prepare(c, true);
    if (!inserts) return error_of(inserts);
    Rows rows;
    for (const auto& record : records.entities) {
        rows.clear();
        add_record_rows(record, rows);
        if (auto done = insert_rows(*inserts, rows); !done) return done;
    }
    for (const auto& record : records.capabilities) {
        rows.clear();
        add_record_rows(record, rows);
        if (auto done = insert_rows(*inserts, rows); !done) return done;
    }
    return {};
}

// Returns false when a delete does not hit exactly one row or a table ends with a row count other
// than `after.counts`, both signs the table did not hold `before`; the rows are left part way
// then.
StoreResult<bool> update_record_rows(sqlite::Connection& c, const SavedRecords& before,
                                     const SavedRecords& after) {
    Rows was;
    Rows is;
    changed_rows(before.entities, after.entities, was, is);
    changed_rows(before.capabilities, after.capabilities, was, is);
    // Rows in both stay as they are.
    Rows gone;
    Rows added;
    // `table` is a pointer to one of Rows' vectors, so one lambda splits each table; both
    // differences sort `was` and `is` in place.
    const auto split = [&](auto table) {
        gone.*table = sorted_difference(was.*table, is.*table);
        added.*table = sorted_difference(is.*table, was.*table);
    };
    split(&Rows::entities);
    split(&Rows::keys);
    split(&Rows::locators);
    split(&Rows::capabilities);
    split(&Rows::endpoints);

    auto removes = Statements::prepare(c, false);
    if (!removes) return error_of(removes);
    StoreResult<bool> held = true;
    // Deletes run before any insert, so a row whose non-key columns changed is removed under its
    // key before its new form goes in under the same key.
    gone.each_table([&]<class Row>(const std::vector<Row>& table) {
        for (const Row& row : table) {
            // Stops at the first error or at the first delete that missed.
            if (!held || !*held) break;
            if (auto done = removes->run<Row>(row.key()); !done) {
                held = std::unexpected(std::move(done.error()));
            } else if (sqlite3_changes(c.handle()) != 1) {
                held = false;
            }
        }
        return 0;
    });
    if (!held || !*held) return held;

    auto inserts = Statements::prepare(c, true);
    if (!inserts) return error_of(inserts);
    if (auto done = insert_rows(*inserts, added); !done) return error_of(done);
    for (const TableSql& sql : kTables) {
        // Inserts are not checked one by one; each table's total is compared with the count
        // saved_records gave for `after`, and the first mismatch or error is returned.
        auto holds = table_holds_rows(c, sql.name, after.counts[sql.slot]);
        if (!holds || !*holds) return holds;
    }
    return true;
}

}  // namespace karvo::core

/*
 * Renders the rows of the meta, decisions, separations and usage tables from a world and launch
 * statistics, and writes them to SQLite in one of two ways. rewrite_derived_rows empties each
 * table and inserts all its rows. update_derived_rows compares two renderings table by table,
 * deletes by key each row that left, inserts each row that arrived, then checks each table's row
 * count against the new rendering. Both stop at the first failure, and the per-table SQL is picked
 * at compile time from the row type.
 */
#include "core/store/derived_rows.hpp"

#include <algorithm>
#include <iterator>
#include <string_view>
#include <tuple>
#include <utility>

#include "core/base/ids.hpp"
#include "core/store/decision_rows.hpp"
#include "core/store/row_values.hpp"
#include "core/store/schema.hpp"
#include "core/store/stored_ambiguities.hpp"
#include "core/store/stored_time.hpp"
#include "core/world/world.hpp"

namespace karvo::core {
namespace {

// The `remove` statement binds the same columns, in the same order, as the row type's row_key(),
// and `insert` binds those of columns().
struct DerivedTableSql {
    std::string_view name;
    std::string_view insert;
    std::string_view remove;  // by the row's key
};

// Only the four specializations below hold SQL; the primary template holds empty strings.
template <class Row>
constexpr DerivedTableSql kDerivedTable{};
template <>
constexpr DerivedTableSql kDerivedTable<MetaTableRow>{
    "meta", "INSERT INTO meta (key, value) VALUES (?1, ?2)", "DELETE FROM meta WHERE key = ?1"};
template <>
constexpr DerivedTableSql kDerivedTable<DecisionTableRow>{
    "decisions", "INSERT INTO decisions (id, at, kind, payload) VALUES (?1, ?2, ?3, ?4)",
    "DELETE FROM decisions WHERE id = ?1"};
template <>
constexpr DerivedTableSql kDerivedTable<SeparationTableRow>{
    "separations", "INSERT INTO separations (entity_a, entity_b) VALUES (?1, ?2)",
    "DELETE FROM separations WHERE entity_a = ?1 AND entity_b = ?2"};
template <>
constexpr DerivedTableSql kDerivedTable<UsageTableRow>{
    "usage", "INSERT INTO usage (capability_id, last_used_at, use_count) VALUES (?1, ?2, ?3)",
    "DELETE FROM usage WHERE capability_id = ?1"};

// Gives the fixed table order, meta first, that both the whole rewrite and the closing count check
// follow.
template <class F>
void each_derived_table(const DerivedRows& rows, F&& f) {
    f(rows.meta);
    f(rows.decisions);
    f(rows.separations);
    f(rows.usage);
}

// The rows in row order, for comparing two renderings.
template <class Row>
std::vector<const Row*> sorted_by_row(const std::vector<Row>& rows) {
    std::vector<const Row*> out;
    out.reserve(rows.size());
    for (const Row& row : rows) out.push_back(&row);
    // Sorts pointers into `rows`, so the result stays valid only while `rows` is unchanged, and no
    // strings are copied.
    std::sort(out.begin(), out.end(), [](const Row* a, const Row* b) { return *a < *b; });
    return out;
}

// The rows of `of` that `without` lacks; both in row order.
template <class Row>
std::vector<const Row*> rows_without(const std::vector<const Row*>& of,
                                     const std::vector<const Row*>& without) {
    std::vector<const Row*> out;
    // std::set_difference needs both inputs sorted by its own comparator, which sorted_by_row
    // gives. Example: of {a,b,c} without {b} gives {a,c}.
    std::set_difference(of.begin(), of.end(), without.begin(), without.end(),
                        std::back_inserter(out),
                        [](const Row* a, const Row* b) { return *a < *b; });
    return out;
}

template <class Row>
const Row& row_of(const Row& row) {
    return row;
}
template <class Row>
const Row& row_of(const Row* row) {
    return *row;
}

// Runs `sql` once per row (a row or a pointer to one) with the values `part` takes from it.
// With `one_row_each`, stops at the first run that changed no row or more than one, and
// gives false.
template <class Rows, class Part>
StoreResult<bool> run_per_row(sqlite::Connection& c, std::string_view sql, const Rows& rows,
                              Part part, bool one_row_each) {
    // An empty list returns true without preparing the statement.
    if (rows.empty()) return true;
    auto statement = lift(c.prepare(sql));
    if (!statement) return error_of(statement);
    for (const auto& row : rows) {
        // `part` returns a tuple of references, which std::apply spreads as the bound values ?1,
        // ?2, and so on, in tuple order.
        auto done = lift(std::apply([&](const auto&... v) { return statement->execute(v...); },
                                    part(row_of(row))));
        if (!done) return error_of(done);
        // sqlite3_changes counts the rows changed by this connection's latest statement. A delete
        // by key that finds no row means the table did not hold `before`, and that gives false
        // rather than an error.
        if (one_row_each && sqlite3_changes(c.handle()) != 1) return false;
    }
    return true;
}

template <class Row, class Rows>
StoreResult<bool> insert_every_row(sqlite::Connection& c, const Rows& rows) {
    // Inserts ignore the change count, so only an SQLite error stops them.
    return run_per_row(
        c, kDerivedTable<Row>.insert, rows, [](const Row& row) { return row.columns(); }, false);
}

template <class Row>
StoreResult<bool> delete_every_row(sqlite::Connection& c, const std::vector<const Row*>& rows) {
    // A delete matches on the key alone, so a stored row with that key but other column values is
    // still removed and counted.
    return run_per_row(
        c, kDerivedTable<Row>.remove, rows, [](const Row& row) { return row.row_key(); }, true);
}

// What differs between two renderings of one table, in row order.
template <class Row>
struct TableChanges {
    std::vector<const Row*> gone;
    std::vector<const Row*> added;
};

template <class Row>
TableChanges<Row> changes_of(const std::vector<Row>& before, const std::vector<Row>& after) {
    // Example: before meta {revision=4}, after {revision=5} gives gone {revision=4} and added
    // {revision=5}. A row equal in both is in neither list and is left alone.
    const std::vector<const Row*> was = sorted_by_row(before);
    const std::vector<const Row*> is = sorted_by_row(after);
    return {rows_without(was, is), rows_without(is, was)};
}

}  // namespace

DerivedRows derived_rows(const World& world, const LaunchStats& usage) {
    DerivedRows out;
    out.meta = {
        {"schema_version", std::to_string(SCHEMA_VERSION)},
        {"policy_version", std::to_string(POLICY_VERSION)},
        {"revision", std::to_string(world.revision)},
        {"next_id", u128_text(world.next_id)},
        {"ambiguities", ambiguities_json(stored_ambiguity_records(world.ambiguities.items()))},
    };
    // DecisionTableRow puts `at` second, as stored text, where DecisionRow keeps it last as a
    // Timestamp.
    for (auto& row : decision_rows(world)) {
        out.decisions.push_back({std::move(row.id), stored_time_text(row.at), std::move(row.kind),
                                 std::move(row.payload)});
    }
    out.separations.reserve(world.separations.size());
    for (const auto& [a, b] : world.separations) {
        out.separations.push_back({id_text(a), id_text(b)});
    }
    out.usage.reserve(usage.size());
    for (const auto& [id, u] : usage) {
        out.usage.push_back({id_text(id), stored_time_text(u.last_used_at), u.use_count});
    }
    return out;
}

StoreResult<void> rewrite_derived_rows(sqlite::Connection& c, const DerivedRows& rows) {
    StoreResult<bool> result = true;
    // Once `result` fails, the later tables are skipped, so the earlier ones stay rewritten and
    // the later ones keep their old rows.
    each_derived_table(rows, [&]<class Row>(const std::vector<Row>& table) {
        if (!result) return;
        // The table name is joined into the SQL text because SQLite binds only values. The name
        // comes only from kDerivedTable.
        auto emptied = lift(c.exec("DELETE FROM " + std::string(kDerivedTable<Row>.name)));
        if (!emptied) {
            result = error_of(emptied);
            return;
        }
        result = insert_every_row<Row>(c, table);
    });
    if (!result) return error_of(result);
    return {};
}

StoreResult<bool> update_derived_rows(sqlite::Connection& c, const DerivedRows& before,
                                      const DerivedRows& after) {
    // A changed row is deleted and inserted again. Every delete comes before any insert, so
    // that no key meets a row on its way out.
    const auto changes = std::tuple{
        changes_of(before.meta, after.meta), changes_of(before.decisions, after.decisions),
        changes_of(before.separations, after.separations), changes_of(before.usage, after.usage)};
    StoreResult<bool> held = true;
    std::apply(
        [&](const auto&... table) {
            ((held = held && *held ? delete_every_row(c, table.gone) : held), ...);
        },
        changes);
    std::apply(
        [&]<class... Row>(const TableChanges<Row>&... table) {
            ((held = held && *held ? insert_every_row<Row>(c, table.added) : held), ...);
        },
        changes);
    // Deletes and inserts alone miss stray rows held besides `before`. Passing each table's
    // `after` size to table_holds_rows catches them: one stray row leaves a count one too high.
    each_derived_table(after, [&]<class Row>(const std::vector<Row>& table) {
        if (held && *held) held = table_holds_rows(c, kDerivedTable<Row>.name, table.size());
    });
    return held;
}

}  // namespace karvo::core

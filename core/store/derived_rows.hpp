#pragma once

// The rows of the meta, decisions, separations and usage tables. A save renders them all from
// the world and the launch statistics, which is cheap, and writes only those that differ from
// what the save before wrote, which is what costs.

#include <cstddef>
#include <cstdint>
#include <string>
#include <tuple>
#include <vector>

#include "core/base/timestamp.hpp"
#include "core/store/sqlite.hpp"
#include "core/store/store_error.hpp"
#include "core/store/usage.hpp"

namespace karvo::core {

struct World;

struct MetaTableRow {
    std::string key, value;
    auto columns() const { return std::tie(key, value); }
    auto row_key() const { return std::tie(key); }
    friend auto operator<=>(const MetaTableRow&, const MetaTableRow&) = default;
};

struct DecisionTableRow {
    std::string id, at, kind, payload;
    auto columns() const { return std::tie(id, at, kind, payload); }
    auto row_key() const { return std::tie(id); }
    friend auto operator<=>(const DecisionTableRow&, const DecisionTableRow&) = default;
};

struct SeparationTableRow {
    std::string entity_a, entity_b;
    auto columns() const { return std::tie(entity_a, entity_b); }
    auto row_key() const { return std::tie(entity_a, entity_b); }
    friend auto operator<=>(const SeparationTableRow&, const SeparationTableRow&) = default;
};

struct UsageTableRow {
    std::string capability_id, last_used_at;
    std::uint32_t use_count = 0;
    auto columns() const { return std::tie(capability_id, last_used_at, use_count); }
    auto row_key() const { return std::tie(capability_id); }
    friend auto operator<=>(const UsageTableRow&, const UsageTableRow&) = default;
};

// Every row of the four tables, in the order a save that writes them whole inserts them.
struct DerivedRows {
    std::vector<MetaTableRow> meta;
    std::vector<DecisionTableRow> decisions;
    std::vector<SeparationTableRow> separations;
    std::vector<UsageTableRow> usage;
};

DerivedRows derived_rows(const World& world, const LaunchStats& usage);

// Empties the four tables and inserts every row.
StoreResult<void> rewrite_derived_rows(sqlite::Connection& c, const DerivedRows& rows);

// Brings the four tables from the rows `before` to `after`: deletes by key the rows not in
// `after`, then inserts those not in `before`. False, with the tables part way, when they did
// not hold `before` or hold other rows besides (the caller then rewrites them whole).
StoreResult<bool> update_derived_rows(sqlite::Connection& c, const DerivedRows& before,
                                      const DerivedRows& after);

}  // namespace karvo::core

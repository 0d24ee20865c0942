#pragma once

// The rows of the entities, identity_keys and locators tables (one entity each) and of the
// capabilities and endpoints tables (one capability each), written whole or only for the
// records that changed since the save before.

#include <array>
#include <cstddef>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "core/store/sqlite.hpp"
#include "core/store/store_error.hpp"
#include "core/world/world.hpp"

namespace karvo::core {

// The records a save wrote, each with its own shared pointer: a later write to a record makes
// a new one (the pointer held here keeps the old value alive), so an unchanged pointer means
// unchanged rows.
struct SavedRecords {
    using EntityRecord = std::shared_ptr<const decltype(World::entities)::value_type>;
    using CapabilityRecord = std::shared_ptr<const decltype(World::capabilities)::value_type>;
    std::vector<EntityRecord> entities;          // ascending id
    std::vector<CapabilityRecord> capabilities;  // ascending id
    // The rows the records give each of the five tables, in the order entities, identity_keys,
    // locators, capabilities, endpoints.
    std::array<std::size_t, 5> counts{};
};

// The records of `world` as a save writes them.
SavedRecords saved_records(const World& world);

// Empties the five tables and inserts the rows of every record.
StoreResult<void> rewrite_record_rows(sqlite::Connection& c, const SavedRecords& records);

// Brings the five tables from the records `before` to `after`: deletes the rows of the
// records gone and the rows that changed, then inserts the new ones, so that no unique key
// meets a row on its way out. False, with the tables part way, when they did not hold
// `before`'s rows, or hold others besides (the caller then rewrites them whole).
StoreResult<bool> update_record_rows(sqlite::Connection& c, const SavedRecords& before,
                                     const SavedRecords& after);

}  // namespace karvo::core

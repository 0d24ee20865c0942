#pragma once

// The rows of the observations table, written whole or only where they changed since the save
// before.

#include <memory>
#include <optional>
#include <vector>

#include "core/base/enums.hpp"
#include "core/base/timestamp.hpp"
#include "core/store/observation_texts.hpp"
#include "core/store/sqlite.hpp"
#include "core/store/store_error.hpp"
#include "core/world/world.hpp"

namespace karvo::core {

// One row as a save writes it: the record and the status it is written with.
struct ObservationRow {
    std::shared_ptr<const ObservationTexts::Records::value_type> record;
    ObservationStatus status = ObservationStatus::Active;
};
// In ascending id order, as the world holds the records.
using ObservationRows = std::vector<ObservationRow>;

// The rows a save made at `now` writes for these records.
ObservationRows observation_rows(const ObservationTexts::Records& records, const Timestamp& now);

// The rows the table holds for the records a load read from it, with the status each row
// holds; nothing when the table holds other rows than those records (then the next save
// rewrites them all).
StoreResult<std::optional<ObservationRows>> stored_observation_rows(
    sqlite::Connection& c, const ObservationTexts::Records& records);

// Inserts every row into the emptied table; `texts` holds the rows' texts in the same order.
StoreResult<void> insert_observation_rows(sqlite::Connection& c, const ObservationRows& rows,
                                          const ObservationTexts& texts);

// Brings the table from the rows `before` to `after`: deletes the rows gone, rewrites those
// whose record or status changed and inserts the new ones. Copies of the world share every
// record nobody wrote since, so a record met again is unchanged. False, with the table part
// way, when it did not hold `before` (the caller then rewrites it whole).
StoreResult<bool> update_observation_rows(sqlite::Connection& c, const ObservationRows& before,
                                          const ObservationRows& after,
                                          const ObservationTexts& texts);

}  // namespace karvo::core

#pragma once

// The rows of the observation_support table, written whole or only where the edges changed
// since the save before.

#include "core/store/sqlite.hpp"
#include "core/store/store_error.hpp"
#include "core/world/support_set.hpp"

namespace karvo::core {

// Inserts a row for every edge into the emptied table.
StoreResult<void> insert_support_rows(sqlite::Connection& c, const SupportSet::set_type& edges);

// Brings the table from the edges `before` to `after`: deletes the rows of edges gone and
// inserts those of new edges. False, with the table part way, when it did not hold `before`
// (the caller then rewrites it whole).
StoreResult<bool> update_support_rows(sqlite::Connection& c, const SupportSet::set_type& before,
                                      const SupportSet::set_type& after);

}  // namespace karvo::core

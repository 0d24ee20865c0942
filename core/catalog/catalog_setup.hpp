#pragma once

#include <expected>
#include <string>
#include <vector>

#include "core/store/sqlite.hpp"

namespace karvo::core {

// The catalog's start-up on its own connection: brings an old-layout table to the current
// layout (in one transaction, so a failure leaves the old table for the next start), creates
// missing tables, merges the built-in rows without overriding the user's decisions and loads
// the registries. The error is the fatal line without its line feed, e.g.
// "migrate service catalog: ...".
std::expected<void, std::string> set_up_service_catalog(sqlite::Connection& connection);

// The column names of `service_catalog` in table order; empty when anything fails.
std::vector<std::string> service_catalog_columns(sqlite::Connection& connection);

// Merges the built-in rows; each statement's failure is ignored.
void merge_service_catalog_seed(sqlite::Connection& connection);

}  // namespace karvo::core

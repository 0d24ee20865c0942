#pragma once

#include <string>

#include "core/store/sqlite.hpp"

namespace karvo::core {

// A text column of the catalog tables. Rows left by older versions may hold NULL where a text
// is expected; NULL reads as "" so that one such row does not hide the whole catalog.
inline sqlite::Result<std::string> catalog_text(const sqlite::Statement& stmt, int column) {
    auto value = stmt.optional_text(column);
    if (!value) return std::unexpected(std::move(value.error()));
    return value->value_or(std::string());
}

}  // namespace karvo::core

/*
 * Reads single column values and stored texts for the world tables, turning each failure into a
 * StoreError that names the column or value. The UTF-8 check runs only on text the library already
 * returned, and the optional readers map NULL to none before any check or parse.
 */
#include "core/store/row_values.hpp"

#include <fmt/core.h>

#include "core/base/unicode.hpp"
#include "core/store/stored_time.hpp"

namespace karvo::core {
namespace {

// Uses SQLITE_MISMATCH, the code the library's own type errors carry, so invalid UTF-8 and a wrong
// storage class fail alike.
StoreError not_utf8(int column) {
    return StoreError{sqlite::Error{
        SQLITE_MISMATCH, fmt::format("column {} holds text that is not valid UTF-8", column)}};
}

}  // namespace

StoreResult<std::string> text_column(const sqlite::Statement& row, int column) {
    auto text = lift(row.text(column));
    if (text && !is_valid_utf8(*text)) return std::unexpected(not_utf8(column));
    return text;
}

StoreResult<std::optional<std::string>> optional_text_column(const sqlite::Statement& row,
                                                             int column) {
    auto text = lift(row.optional_text(column));
    // Checks only when the column held text; a NULL passes through as none.
    if (text && *text && !is_valid_utf8(**text)) return std::unexpected(not_utf8(column));
    return text;
}

StoreResult<Timestamp> read_time(std::string_view text) {
    auto t = read_stored_time(text);
    if (!t) return std::unexpected(StoreError::message(std::move(t.error())));
    return *t;
}

StoreResult<std::optional<Timestamp>> read_optional_time(const std::optional<std::string>& text) {
    if (!text) return std::nullopt;
    auto t = read_time(*text);
    if (!t) return std::unexpected(std::move(t.error()));
    return std::optional<Timestamp>(*t);
}

std::expected<IpAddr, std::string> read_ip(std::string_view text) {
    if (auto ip = parse_ip_addr(text)) return *ip;
    return std::unexpected("invalid IP address syntax");
}

StoreResult<bool> table_holds_rows(sqlite::Connection& connection, std::string_view table,
                                   std::size_t count) {
    auto query = lift(connection.prepare("SELECT count(*) FROM " + std::string(table)));
    if (!query) return error_of(query);
    auto stepped = lift(query->step());
    if (!stepped) return error_of(stepped);
    auto total = lift(query->integer(0));
    if (!total) return error_of(total);
    // A query that yields no row gives false, and a negative count never equals `count`.
    return *stepped && *total >= 0 && static_cast<std::size_t>(*total) == count;
}

}  // namespace karvo::core

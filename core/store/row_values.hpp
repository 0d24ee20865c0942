#pragma once

// Readers of single values in the rows of the world tables. Each names the value that does not
// read back; none repairs or skips anything.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "core/base/ids.hpp"
#include "core/base/ip_addr.hpp"
#include "core/base/timestamp.hpp"
#include "core/store/sqlite.hpp"
#include "core/store/store_error.hpp"

namespace karvo::core {

// Passes a failed step's error on: `if (!x) return error_of(x);`
template <class T>
std::unexpected<StoreError> error_of(StoreResult<T>& failed) {
    return std::unexpected(std::move(failed.error()));
}

// A text column: NULL, a number, a blob or text that is not valid UTF-8 is the library's type
// error.
StoreResult<std::string> text_column(const sqlite::Statement& row, int column);
// NULL gives none; anything else is read as text.
StoreResult<std::optional<std::string>> optional_text_column(const sqlite::Statement& row,
                                                             int column);

// An id text; fails with "{label} id {text}: {reason}".
template <class IdType>
StoreResult<IdType> read_id(std::string_view text, std::string_view label) {
    auto id = parse_id<IdType>(text, label);
    if (!id) return std::unexpected(StoreError::message(std::move(id.error())));
    return *id;
}

// A time; fails with "time {text}: {reason}".
StoreResult<Timestamp> read_time(std::string_view text);
StoreResult<std::optional<Timestamp>> read_optional_time(const std::optional<std::string>& text);

// The whole text is one IPv4 or IPv6 address; the error is the bare reason.
std::expected<IpAddr, std::string> read_ip(std::string_view text);

// Runs a query over a whole table and hands each row to `on_row`; the first error ends it.
template <class OnRow>
StoreResult<void> for_each_row(sqlite::Connection& connection, std::string_view sql,
                               OnRow&& on_row) {
    auto query = lift(connection.prepare(sql));
    if (!query) return std::unexpected(std::move(query.error()));
    for (;;) {
        auto more = lift(query->step());
        if (!more) return std::unexpected(std::move(more.error()));
        if (!*more) return {};
        if (StoreResult<void> done = on_row(*query); !done) return done;
    }
}

// Whether the world table holds exactly `count` rows. A save that writes only what changed
// checks with it that no row it does not know of is left behind.
StoreResult<bool> table_holds_rows(sqlite::Connection& connection, std::string_view table,
                                   std::size_t count);

}  // namespace karvo::core

/*
 * Reads the key-value rows of `meta` into an ordered map and turns stored revision and version
 * texts into numbers. Both parsers go through parse_u128, so they accept the same text and differ
 * only in their range check and in how they fail.
 */
#include "core/store/meta_rows.hpp"

#include <limits>

#include "core/base/ids.hpp"
#include "core/store/row_values.hpp"

namespace karvo::core {

StoreResult<MetaRows> read_meta_rows(sqlite::Connection& connection) {
    MetaRows rows;
    auto read = for_each_row(connection, "SELECT key, value FROM meta",
                             [&](const sqlite::Statement& row) -> StoreResult<void> {
                                 auto key = text_column(row, 0);
                                 if (!key) return std::unexpected(std::move(key.error()));
                                 auto value = text_column(row, 1);
                                 if (!value) return std::unexpected(std::move(value.error()));
                                 // A key met twice keeps the value of the last row read.
                                 rows.insert_or_assign(std::move(*key), std::move(*value));
                                 return {};
                             });
    if (!read) return std::unexpected(std::move(read.error()));
    return rows;
}

StoreResult<std::uint64_t> parse_revision(std::string_view text) {
    auto value = parse_u128(text);
    std::string reason;
    if (!value) {
        reason = std::move(value.error());
    } else if (*value > std::numeric_limits<std::uint64_t>::max()) {
        reason = "number too large to fit in target type";
    } else {
        return static_cast<std::uint64_t>(*value);
    }
    std::string message = "revision ";
    message.append(text).append(": ").append(reason);
    return std::unexpected(StoreError::message(std::move(message)));
}

bool version_text_is(std::string_view text, std::uint32_t version) {
    const auto value = parse_u128(text);
    // Text that does not parse gives false instead of an error, so a damaged version reads as a
    // mismatch.
    return value && *value == version;
}

}  // namespace karvo::core

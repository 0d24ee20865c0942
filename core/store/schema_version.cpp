/*
 * Reads the stored schema version from the meta table and checks its text against the unsigned
 * 32-bit range.
 */
#include "core/store/schema_version.hpp"

#include <limits>
#include <string>

#include "core/base/ids.hpp"

namespace karvo::core {

StoreResult<std::uint32_t> parse_schema_version(std::string_view text) {
    const auto value = parse_u128(text);
    // The text must parse and fit: a value above 4294967295, such as 4294967296, fails with
    // "schema_version 4294967296".
    if (!value || *value > std::numeric_limits<std::uint32_t>::max()) {
        return std::unexpected(StoreError::message("schema_version " + std::string(text)));
    }
    return static_cast<std::uint32_t>(*value);
}

StoreResult<std::optional<std::uint32_t>> read_schema_version(sqlite::Connection& connection) {
    auto query = lift(connection.prepare("SELECT value FROM meta WHERE key = 'schema_version'"));
    if (!query) return std::unexpected(std::move(query.error()));
    auto row = lift(query->step());
    if (!row) return std::unexpected(std::move(row.error()));
    // No row gives none rather than an error, so a file without the key is told apart from one
    // holding a bad value.
    if (!*row) return std::nullopt;
    auto text = lift(query->text(0));
    if (!text) return std::unexpected(std::move(text.error()));
    auto version = parse_schema_version(*text);
    if (!version) return std::unexpected(std::move(version.error()));
    return std::optional<std::uint32_t>(*version);
}

}  // namespace karvo::core

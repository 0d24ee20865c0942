#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "core/store/sqlite.hpp"
#include "core/store/store_error.hpp"

namespace karvo::core {

// The stored `schema_version` of `meta`: nothing when no row is stored; a value that is not
// text is the library's type error; a text that is not an unsigned 32-bit decimal number
// (optional "+", digits, leading zeros allowed) fails with "schema_version {text}".
StoreResult<std::optional<std::uint32_t>> read_schema_version(sqlite::Connection& connection);

// The text rule of the stored version alone.
StoreResult<std::uint32_t> parse_schema_version(std::string_view text);

}  // namespace karvo::core

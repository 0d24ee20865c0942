#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>

#include "core/store/sqlite.hpp"
#include "core/store/store_error.hpp"

namespace karvo::core {

// Every row of `meta`, key to value, read once per load.
using MetaRows = std::map<std::string, std::string>;

StoreResult<MetaRows> read_meta_rows(sqlite::Connection& connection);

// The stored revision: an optional "+" and digits up to 2^64 - 1 (leading zeros allowed); fails
// with "revision {text}: {reason}".
StoreResult<std::uint64_t> parse_revision(std::string_view text);

// Whether a stored version text reads as exactly `version` (an optional "+", then digits,
// leading zeros allowed).
bool version_text_is(std::string_view text, std::uint32_t version);

}  // namespace karvo::core

#pragma once

#include <nlohmann/json.hpp>
#include <string>

#include "core/json/reader.hpp"

namespace karvo::core::json {

// Any JSON value, kept as a generic value for a later check. A key repeated in an object keeps
// its last value; nesting is bounded like every record reader.
Status read_any(Reader& r, nlohmann::json& out);

// How an "invalid type" message names a value: "null", "boolean `true`", "integer `5`",
// "floating point `1.5`", `string "x"`, "sequence", "map".
std::string describe_value(const nlohmann::json& value);

}  // namespace karvo::core::json

#pragma once

#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

#include "core/base/ids.hpp"
#include "core/base/timestamp.hpp"

namespace karvo {

// A value built at run time: object keys kept in ascending byte order at every level.
using JsonValue = nlohmann::json;
// A record written in its declared field order.
using JsonRecord = nlohmann::ordered_json;

// Compact text: no white space; value form for JsonValue, record form for JsonRecord.
std::string write_json(const JsonValue& value);
std::string write_json(const JsonRecord& record);
// Pretty text for files and archive members: two spaces per level, ": " after keys.
std::string write_json_pretty(const JsonRecord& record);
std::string write_json_pretty(const JsonValue& value);

// A JSON string: `"` and `\` escaped, \b \t \n \f \r, other controls as \u00xx (lower-case),
// everything else as its UTF-8 bytes; ill-formed UTF-8 becomes U+FFFD.
void append_json_string(std::string& out, std::string_view text);
// Shortest round-trip digits; plain for zero and 1e-5 <= |x| < 1e16 (".0" on integral
// values), exponent form otherwise ("1e-6", "1e16"); NaN and infinities as null.
std::string json_float_text(double value);

// Identifiers are decimal strings, never numbers.
template <class Tag>
JsonValue json_id(core::Id<Tag> id) {
    return core::id_text(id);
}
// RFC 3339 in UTC with "Z" and 3, 6 or 9 fraction digits only when not zero.
std::string json_time_text(const core::Timestamp& t);
// The same, truncated to whole seconds, for fields kept in whole seconds.
std::string json_time_seconds_text(const core::Timestamp& t);

}  // namespace karvo

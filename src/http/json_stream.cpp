/*
 * Writes JSON pieces into a CompactWriter: a value as its compact text inserted raw, or an
 * optional string as text or null.
 */
#include "src/http/json_stream.hpp"

namespace karvo {

void write_json_value(core::json::CompactWriter& out, const JsonValue& value) {
    out.raw(core::json::write_compact(value));
}

void write_optional_string(core::json::CompactWriter& out, const std::optional<std::string>& text) {
    if (text) {
        out.string(*text);
    } else {
        out.null();
    }
}

}  // namespace karvo

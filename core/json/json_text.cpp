/*
 * Exposes the JSON writer and timestamp formatting in the karvo namespace as thin forwarding
 * functions. Each one passes its argument unchanged to the matching core::json or core function.
 * The JsonValue and JsonRecord overloads select the writer for that type.
 */
#include "core/json/json_text.hpp"

#include "core/json/writer.hpp"

namespace karvo {

std::string write_json(const JsonValue& value) {
    return core::json::write_compact(value);
}
std::string write_json(const JsonRecord& record) {
    return core::json::write_compact(record);
}
std::string write_json_pretty(const JsonRecord& record) {
    return core::json::write_pretty(record);
}
std::string write_json_pretty(const JsonValue& value) {
    return core::json::write_pretty(value);
}

void append_json_string(std::string& out, std::string_view text) {
    core::json::append_string(out, text);
}

std::string json_float_text(double value) {
    return core::json::float_text(value);
}

std::string json_time_text(const core::Timestamp& t) {
    return core::rfc3339_text(t);
}

std::string json_time_seconds_text(const core::Timestamp& t) {
    return core::time_text(t);
}

}  // namespace karvo

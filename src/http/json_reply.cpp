/*
 * Builds JSON HTTP responses and fills single fields of JSON objects. The reply helpers set the
 * status, the "application/json" content type and a body, and shared_json_reply builds on
 * json_text_reply before attaching the shared text. Each entry helper assigns one key of a
 * JsonValue or JsonRecord, and an empty optional argument is written as JSON null.
 */
#include "src/http/json_reply.hpp"

namespace karvo {

Response json_reply(std::uint16_t status, const JsonValue& value) {
    Response r;
    r.status = status;
    r.set_header("content-type", "application/json");
    r.body = write_json(value);
    return r;
}

Response json_text_reply(std::uint16_t status, std::string body) {
    Response r;
    r.status = status;
    r.set_header("content-type", "application/json");
    r.body = std::move(body);
    return r;
}

Response shared_json_reply(std::uint16_t status, std::shared_ptr<const std::string> body,
                           std::string tail) {
    // The tail becomes the ordinary body, and json_text_reply has already set the status and
    // content type, so only the shared text is added here.
    Response r = json_text_reply(status, std::move(tail));
    r.shared_body = std::move(body);
    return r;
}

void json_value_bool_entry(JsonValue& object, std::string_view key, bool value) {
    object[std::string(key)] = value;
}

void json_value_str_entry(JsonValue& object, std::string_view key, std::string_view value) {
    object[std::string(key)] = std::string(value);
}

void json_value_opt_str_entry(JsonValue& object, std::string_view key,
                              const std::optional<std::string>& value) {
    // Both branches assign the key, so an empty optional gives a null member rather than no
    // member.
    object[std::string(key)] = value ? JsonValue(*value) : JsonValue(nullptr);
}

void json_write_str_entry(JsonRecord& record, std::string_view key, std::string_view value) {
    record[std::string(key)] = std::string(value);
}

void json_write_int_entry(JsonRecord& record, std::string_view key,
                          std::optional<std::uint32_t> value) {
    record[std::string(key)] = value ? JsonRecord(*value) : JsonRecord(nullptr);
}

void json_write_number_entry(JsonRecord& record, std::string_view key, std::uint32_t value) {
    record[std::string(key)] = value;
}

void json_write_time_entry(JsonRecord& record, std::string_view key,
                           const std::optional<core::Timestamp>& value) {
    // A present timestamp is written as the RFC 3339 text from json_time_text; an empty one gives
    // null.
    record[std::string(key)] = value ? JsonRecord(json_time_text(*value)) : JsonRecord(nullptr);
}

void json_write_map_entry(JsonRecord& record, std::string_view key,
                          const std::map<std::string, std::string>& members) {
    JsonRecord object = JsonRecord::object();
    // std::map iterates in ascending key order, so members are inserted in that order.
    for (const auto& [k, v] : members) object[k] = v;
    record[std::string(key)] = std::move(object);
}

void json_write_map_entry(JsonRecord& record, std::string_view key,
                          const std::map<std::string, std::vector<std::string>>& members) {
    JsonRecord object = JsonRecord::object();
    for (const auto& [k, v] : members) object[k] = v;
    record[std::string(key)] = std::move(object);
}

void json_write_bool_entry(JsonRecord& record, std::string_view key, bool value) {
    record[std::string(key)] = value;
}

void json_write_opt_entry(JsonRecord& record, std::string_view key,
                          const std::optional<std::vector<std::string>>& values) {
    record[std::string(key)] = values ? JsonRecord(*values) : JsonRecord(nullptr);
}

}  // namespace karvo

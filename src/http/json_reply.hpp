#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/timestamp.hpp"
#include "core/json/json_text.hpp"
#include "src/http/http_message.hpp"

namespace karvo {

// The value written compactly (keys in byte order) with "content-type" "application/json".
Response json_reply(std::uint16_t status, const JsonValue& value);
// JSON text already written, with the same "content-type".
Response json_text_reply(std::uint16_t status, std::string body);
// JSON text kept for many answers, sent without a copy, then `tail` (the rest of the text).
Response shared_json_reply(std::uint16_t status, std::shared_ptr<const std::string> body,
                           std::string tail = {});

// Value builders: each sets one field of an object under construction.
void json_value_bool_entry(JsonValue& object, std::string_view key, bool value);
void json_value_str_entry(JsonValue& object, std::string_view key, std::string_view value);
void json_value_opt_str_entry(JsonValue& object, std::string_view key,
                              const std::optional<std::string>& value);

// Field writers of records written in declared order (files and stored settings).
void json_write_str_entry(JsonRecord& record, std::string_view key, std::string_view value);
void json_write_int_entry(JsonRecord& record, std::string_view key,
                          std::optional<std::uint32_t> value);
void json_write_number_entry(JsonRecord& record, std::string_view key, std::uint32_t value);
void json_write_time_entry(JsonRecord& record, std::string_view key,
                           const std::optional<core::Timestamp>& value);
// An object whose members come in ascending key order.
void json_write_map_entry(JsonRecord& record, std::string_view key,
                          const std::map<std::string, std::string>& members);
void json_write_map_entry(JsonRecord& record, std::string_view key,
                          const std::map<std::string, std::vector<std::string>>& members);
void json_write_bool_entry(JsonRecord& record, std::string_view key, bool value);
void json_write_opt_entry(JsonRecord& record, std::string_view key,
                          const std::optional<std::vector<std::string>>& values);

}  // namespace karvo

#include "src/api/names/name_input.hpp"

#include <array>

#include "core/json/values.hpp"

namespace karvo {
namespace {

namespace json = core::json;

// Both bodies are a required "key" and one optional text member.
json::Result<std::pair<std::string, std::optional<std::string>>> read_key_and_value(
    std::string_view body, std::string_view record, std::string_view value_name) {
    const std::array<json::FieldSpec, 2> fields{{
        {"key", json::FieldRule::Required},
        {value_name, json::FieldRule::Optional},
    }};
    const json::RecordSpec spec{record, fields, json::UnknownKeys::Refuse};
    std::pair<std::string, std::optional<std::string>> out;
    auto read = json::read_document(body, [&](json::Reader& r) {
        return json::read_record(r, spec, [&](std::size_t index, json::Reader& rr) {
            if (index == 0) return json::read_string(rr, out.first);
            return json::read_optional(rr, out.second, json::read_string);
        });
    });
    if (!read) return std::unexpected(std::move(read.error()));
    return out;
}

}  // namespace

core::json::Result<NameInput> read_name_input(std::string_view body) {
    auto read = read_key_and_value(body, "struct NameInput", "name");
    if (!read) return std::unexpected(std::move(read.error()));
    return NameInput{std::move(read->first), std::move(read->second)};
}

core::json::Result<GroupInput> read_group_input(std::string_view body) {
    auto read = read_key_and_value(body, "struct GroupInput", "group");
    if (!read) return std::unexpected(std::move(read.error()));
    return GroupInput{std::move(read->first), std::move(read->second)};
}

}  // namespace karvo

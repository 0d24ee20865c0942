/*
 * Reads the two key-and-value bodies through one template. It builds the record spec from the
 * value's member name and writes the value through a pointer to member, so names and groups share
 * one strict parse.
 */
#include "src/api/names/name_input.hpp"

#include <array>

#include "core/json/values.hpp"

namespace karvo {
namespace {

namespace json = core::json;

// Both bodies are a required "key" and one optional text member, unknown keys refused.
template <class Record, std::optional<std::string> Record::*value>
json::Result<Record> read_key_and_value(std::string_view body, std::string_view record,
                                        std::string_view value_name) {
    // Built on each call rather than once, because value_name is a run-time argument that differs
    // between the two callers.
    const std::array<json::FieldSpec, 2> fields{{
        {"key", json::FieldRule::Required},
        {value_name, json::FieldRule::Optional},
    }};
    const json::RecordSpec spec{record, fields, json::UnknownKeys::Refuse};
    return json::read_document_as<Record>(body, [&](json::Reader& r, Record& out) {
        return json::read_record(r, spec, [&](std::size_t index, json::Reader& rr) {
            // Index 0 is "key"; the only other index is the member named by value_name.
            if (index == 0) return json::read_string(rr, out.key);
            return json::read_optional(rr, out.*value, json::read_string);
        });
    });
}

}  // namespace

core::json::Result<NameInput> read_name_input(std::string_view body) {
    // The record name is passed through to the reader's spec.
    return read_key_and_value<NameInput, &NameInput::name>(body, "struct NameInput", "name");
}

core::json::Result<GroupInput> read_group_input(std::string_view body) {
    return read_key_and_value<GroupInput, &GroupInput::group>(body, "struct GroupInput", "group");
}

}  // namespace karvo

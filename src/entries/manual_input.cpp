/*
 * Decodes a JSON record into ManualInput: each of the six keys is read as an optional string into
 * its member, and unknown keys are skipped.
 */
#include "src/entries/manual_input.hpp"

#include <array>

#include "core/json/values.hpp"

namespace karvo {

core::json::Status read_manual_input(core::json::Reader& reader, ManualInput& out) {
    namespace json = core::json;
    static constexpr std::array<json::FieldSpec, 6> kFields{{
        {"label", json::FieldRule::Optional},
        {"hostname", json::FieldRule::Optional},
        {"mac", json::FieldRule::Optional},
        {"service", json::FieldRule::Optional},
        {"endpoint", json::FieldRule::Optional},
        {"alias", json::FieldRule::Optional},
    }};
    static constexpr json::RecordSpec kSpec{"struct ManualInput", kFields,
                                            json::UnknownKeys::Ignore};
    // Slots follow the order of kFields, because read_record's field index picks the member;
    // reordering one array alone would fill the wrong member.
    std::optional<std::string>* const slots[] = {&out.label,   &out.hostname, &out.mac,
                                                 &out.service, &out.endpoint, &out.alias};
    return json::read_record(reader, kSpec, [&](std::size_t index, json::Reader& r) {
        return json::read_optional(r, *slots[index], json::read_string);
    });
}

}  // namespace karvo

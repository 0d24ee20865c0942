/*
 * Decodes the three small JSON request bodies of the start-page look endpoints through the core
 * record reader. Each RecordSpec lists its fields in order, and read_record calls the lambda with
 * a field's index in that list, so each lambda's index-to-member mapping must follow the order of
 * its kFields.
 */
#include "src/startpage/look_bodies.hpp"

#include <array>

#include "core/json/values.hpp"

namespace karvo {

namespace json = core::json;

json::Status read_appearance_body(json::Reader& reader, AppearanceBody& out) {
    // static constexpr, so the field list and spec are built once and outlive every call to
    // read_record.
    static constexpr std::array<json::FieldSpec, 2> kFields{{{"skin_id"}, {"mode"}}};
    static constexpr json::RecordSpec kSpec{"struct AppearanceBody", kFields,
                                            json::UnknownKeys::Ignore};
    return json::read_record(reader, kSpec, [&](std::size_t index, json::Reader& r) {
        // Index 0 is skin_id; any other index, only 1 here, is mode.
        return json::read_string(r, index == 0 ? out.skin_id : out.mode);
    });
}

json::Status read_background_body(json::Reader& reader, BackgroundBody& out) {
    static constexpr std::array<json::FieldSpec, 3> kFields{{{"kind"}, {"pattern"}, {"strength"}}};
    static constexpr json::RecordSpec kSpec{"struct BackgroundBody", kFields,
                                            json::UnknownKeys::Ignore};
    return json::read_record(reader, kSpec, [&](std::size_t index, json::Reader& r) {
        if (index == 0) return json::read_string(r, out.kind);
        if (index == 1) return json::read_string(r, out.pattern);
        // Any index past 1, only 2 here, is strength, read as an unsigned 32-bit integer.
        return json::read_u32(r, out.strength);
    });
}

json::Status read_locale_choice(json::Reader& reader, LocaleChoice& out) {
    static constexpr std::array<json::FieldSpec, 1> kFields{{{"locale_id"}}};
    static constexpr json::RecordSpec kSpec{"struct LocaleChoice", kFields,
                                            json::UnknownKeys::Ignore};
    // There is one field, so the index is not needed.
    return json::read_record(reader, kSpec, [&](std::size_t, json::Reader& r) {
        return json::read_string(r, out.locale_id);
    });
}

}  // namespace karvo

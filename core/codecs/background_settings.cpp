/*
 * Decodes background.json into BackgroundSettings using the json reader's record machinery. Each
 * RecordSpec lists one level's keys with their rules, and read_record passes each key it finds to
 * a callback by that key's position in the list. The nested image object goes through read_image
 * in the same way, and both levels refuse keys they do not list.
 */
#include "core/codecs/background_settings.hpp"

#include "core/json/values.hpp"

namespace karvo::core {

namespace {

using namespace json;

constexpr FieldSpec kImageFields[] = {
    {"mime", FieldRule::Required},
    {"hash", FieldRule::Required},
    {"width", FieldRule::Optional},
    {"height", FieldRule::Optional},
};
constexpr RecordSpec kImage{"struct Image", kImageFields, UnknownKeys::Refuse};

constexpr FieldSpec kSettingsFields[] = {
    {"revision", FieldRule::Required}, {"kind", FieldRule::Required},
    {"pattern", FieldRule::Required},  {"strength", FieldRule::Required},
    {"image", FieldRule::Optional},
};
constexpr RecordSpec kSettings{"struct Settings", kSettingsFields, UnknownKeys::Refuse};

// Field indexes follow the order of kImageFields: 0 is mime, 1 is hash, 2 is width, and any later
// index is height. Reordering the table without changing the switch sends values to the wrong
// members.
Status read_image(Reader& r, Image& out) {
    return read_record(r, kImage, [&](std::size_t field, Reader& rr) -> Status {
        switch (field) {
            case 0:
                return read_string(rr, out.mime);
            case 1:
                return read_string(rr, out.hash);
            case 2:
                return read_optional(rr, out.width, read_u32);
            default:
                return read_optional(rr, out.height, read_u32);
        }
    });
}

}  // namespace

json::Result<BackgroundSettings> deserialize_background_settings(std::string_view text) {
    return read_document_as<BackgroundSettings>(text, [](Reader& r, BackgroundSettings& out) {
        return read_record(r, kSettings, [&](std::size_t field, Reader& rr) -> Status {
            // The indexes must track kSettingsFields: 0 revision, 1 kind, 2 pattern, 3 strength,
            // and anything after that is the optional image.
            switch (field) {
                case 0:
                    return read_u64(rr, out.revision);
                case 1:
                    return read_string(rr, out.kind);
                case 2:
                    return read_string(rr, out.pattern);
                case 3:
                    return read_u32(rr, out.strength);
                default:
                    return read_optional(rr, out.image, read_image);
            }
        });
    });
}

}  // namespace karvo::core

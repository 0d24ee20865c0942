/*
 * Decodes a locale.json into LocaleFile. id and name are read as text. strings and queries are
 * read as maps whose values go through read_any, so each value stays untyped JSON for the locale
 * check. All four keys are required and unknown keys are refused.
 */
#include "core/codecs/locale_file.hpp"

#include "core/json/any_value.hpp"
#include "core/json/values.hpp"

namespace karvo::core {

namespace {

using namespace json;

constexpr FieldSpec kFields[] = {
    {"id", FieldRule::Required},
    {"name", FieldRule::Required},
    {"strings", FieldRule::Required},
    {"queries", FieldRule::Required},
};
constexpr RecordSpec kLocale{"struct LocaleFile", kFields, UnknownKeys::Refuse};

}  // namespace

json::Result<LocaleFile> deserialize_locale_file(std::string_view text) {
    return read_document_as<LocaleFile>(text, [](Reader& r, LocaleFile& out) {
        return read_record(r, kLocale, [&](std::size_t field, Reader& rr) -> Status {
            switch (field) {
                case 0:
                    return read_string(rr, out.id);
                case 1:
                    return read_string(rr, out.name);
                case 2:
                    // Values go through read_any, so a strings entry need not be text at this
                    // stage.
                    return read_map(rr, out.strings, read_any);
                default:
                    return read_map(rr, out.queries, read_any);
            }
        });
    });
}

}  // namespace karvo::core

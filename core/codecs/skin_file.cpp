/*
 * Decodes a skin's theme.json into SkinFile. Each level is a RecordSpec that refuses unknown keys,
 * and its callback maps the field index, its position in the spec, to a member. The density word
 * becomes an enum by its position in kDensityWords, which density_text reads back. The light and
 * dark colour sets and each pattern have their own readers.
 */
#include "core/codecs/skin_file.hpp"

#include <array>

#include "core/json/values.hpp"

namespace karvo::core {

namespace {

using namespace json;

// The order matches Density: index 0 is Comfortable and 1 is Compact. Casting the index and
// density_text both rely on this.
constexpr std::array<std::string_view, 2> kDensityWords = {"comfortable", "compact"};

constexpr FieldSpec kTokenFields[] = {
    {"bg", FieldRule::Required},     {"bg_raise", FieldRule::Required},
    {"fg", FieldRule::Required},     {"fg_muted", FieldRule::Required},
    {"accent", FieldRule::Required}, {"line", FieldRule::Required},
    {"danger", FieldRule::Required},
};
constexpr RecordSpec kTokens{"struct Tokens", kTokenFields, UnknownKeys::Refuse};

constexpr FieldSpec kPatternFields[] = {
    {"id", FieldRule::Required},
    {"name", FieldRule::Required},
    {"grain", FieldRule::Optional},
};
constexpr RecordSpec kPattern{"struct PatternDef", kPatternFields, UnknownKeys::Refuse};

constexpr FieldSpec kSkinFields[] = {
    {"id", FieldRule::Required},      {"name", FieldRule::Required},
    {"density", FieldRule::Required}, {"light", FieldRule::Required},
    {"dark", FieldRule::Required},    {"patterns", FieldRule::Defaulted},
};
constexpr RecordSpec kSkin{"struct SkinFile", kSkinFields, UnknownKeys::Refuse};

Status read_tokens(Reader& r, Tokens& out) {
    // These pointers are in the same order as kTokenFields, so field index 3 ("fg_muted") writes
    // out.fg_muted. Changing one list without the other sends colours to the wrong members.
    std::string* const fields[] = {&out.bg,     &out.bg_raise, &out.fg,    &out.fg_muted,
                                   &out.accent, &out.line,     &out.danger};
    return read_record(
        r, kTokens, [&](std::size_t field, Reader& rr) { return read_string(rr, *fields[field]); });
}

Status read_pattern(Reader& r, PatternDef& out) {
    return read_record(r, kPattern, [&](std::size_t field, Reader& rr) -> Status {
        switch (field) {
            case 0:
                return read_string(rr, out.id);
            case 1:
                // A pattern's name is an object of texts read as a map, so {"en":"Arcs"} fills
                // name["en"].
                return read_map(rr, out.name, read_string);
            default:
                // grain is read as a double through read_optional, so an absent grain leaves it
                // empty rather than zero.
                return read_optional(rr, out.grain, read_f64);
        }
    });
}

}  // namespace

std::string_view density_text(Density value) {
    return kDensityWords[static_cast<std::size_t>(value)];
}

json::Result<SkinFile> deserialize_skin_file(std::string_view text) {
    return read_document_as<SkinFile>(text, [](Reader& r, SkinFile& out) {
        return read_record(r, kSkin, [&](std::size_t field, Reader& rr) -> Status {
            switch (field) {
                case 0:
                    return read_string(rr, out.id);
                case 1:
                    return read_string(rr, out.name);
                case 2: {
                    std::size_t index = 0;
                    if (auto s = read_word(rr, kDensityWords, "enum Density", index); !s) return s;
                    // The index comes from positions in kDensityWords, so the cast yields one of
                    // the two listed densities.
                    out.density = static_cast<Density>(index);
                    return {};
                }
                case 3:
                    return read_tokens(rr, out.light);
                case 4:
                    return read_tokens(rr, out.dark);
                default:
                    // patterns is Defaulted, so a skin without it keeps out.patterns as it already
                    // is. Each pattern present is decoded in order by read_pattern.
                    return read_array(rr, out.patterns, read_pattern);
            }
        });
    });
}

}  // namespace karvo::core

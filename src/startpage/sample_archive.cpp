/*
 * Builds the downloadable sample zip from built-in data. It holds a theme pack made from the
 * default built-in skin cut down to two patterns, a locale pack copied from the built-in English
 * locale, and a README. Each pack is zipped on its own, then zipped together with the README into
 * the outer archive. A missing built-in drawing or locale fails the whole build with its error
 * text, which sample_archive_reply answers as a 500.
 */
#include "src/startpage/sample_archive.hpp"

#include <array>
#include <vector>

#include "core/codecs/zip_writer.hpp"
#include "src/codecs/stored_file_writers.hpp"
#include "src/startpage/builtin_skins.hpp"
#include "src/startpage/locale_library.hpp"

namespace karvo {
namespace {

// Stored unchanged as README.txt at the top of the outer zip.
constexpr std::string_view kReadme =
    "KARVO samples\n"
    "\n"
    "This archive holds two packs that can be imported as they are:\n"
    "\n"
    "karvo-theme-sample.zip\n"
    "  theme.json              id, name, density, light and dark colours, and an optional "
    "pattern list\n"
    "  patterns/<id>.svg       light background pattern (required for every listed pattern)\n"
    "  patterns/<id>.dark.svg  dark variant (optional; the light one is used when missing)\n"
    "\n"
    "  A pattern entry looks like {\"id\": \"arcs\", \"name\": {\"en\": \"Arc envelope\"}, "
    "\"grain\": 1}.\n"
    "  Ids use lowercase letters, digits and hyphens; names are keyed by language, and the page\n"
    "  takes the current language, then \"en\", then the first name; grain scales the paper "
    "grain (0-4, default 1).\n"
    "  Draw on a 1600x1000 viewBox and keep shapes to the right: the centre of the page is faded "
    "out.\n"
    "  Use currentColor for strokes that follow the skin's accent; scripts, foreignObject, "
    "iframes and javascript: links are refused.\n"
    "  Limits: zip 4 MB, 64 files, 1 MB per file.\n"
    "\n"
    "karvo-locale-sample.zip\n"
    "  locale.json             id, name, strings and queries; missing strings fall back to "
    "built-in text\n"
    "\n"
    "To make your own: unzip a pack, change id and name, edit the contents, zip it again,\n"
    "and import it under Settings > Appearance > Custom colours & import > Import.\n";

// These files match the patterns kept in theme_sample: light and dark for arcs, light only for
// ellipses.
constexpr std::array<std::string_view, 3> kSampleDrawings = {"arcs.svg", "arcs.dark.svg",
                                                             "ellipses.svg"};

std::expected<std::string, std::string> theme_sample() {
    SkinFile skin = default_builtin_skin();
    skin.id = "sample";
    skin.name = "Sample";
    std::vector<PatternDef> kept;
    // Only "arcs" and "ellipses" are kept, each with just its "en" name; a pattern that has no
    // "en" name is kept with an empty name map.
    for (const auto& pattern : skin.patterns) {
        if (pattern.id != "arcs" && pattern.id != "ellipses") continue;
        PatternDef reduced = pattern;
        reduced.name.clear();
        if (auto en = pattern.name.find("en"); en != pattern.name.end()) {
            reduced.name.emplace("en", en->second);
        }
        kept.push_back(std::move(reduced));
    }
    skin.patterns = std::move(kept);
    std::vector<core::zip::ZipMember> members{{"theme.json", skin_file_text(skin)}};
    for (const std::string_view file : kSampleDrawings) {
        const auto image = builtin_pattern_image(file);
        // A missing drawing fails the build, so no partial archive is made.
        if (!image) return std::unexpected("缺少内置图案 " + std::string(file));
        // Drawings go under "patterns/", beside theme.json.
        members.push_back({"patterns/" + std::string(file), std::string(*image)});
    }
    return core::zip::write_zip(members);
}

std::expected<std::string, std::string> locale_sample() {
    auto locale = builtin_locale("en");
    if (!locale) return std::unexpected(std::move(locale.error()));
    // The copy gets its own id and name; its strings and queries stay as in the built-in locale.
    locale->id = "en-sample";
    locale->name = "English (sample)";
    return core::zip::write_zip({{"locale.json", locale_file_text(*locale)}});
}

}  // namespace

std::expected<std::string, std::string> sample_archive() {
    auto theme = theme_sample();
    // An error from either pack is returned unchanged before the outer zip is written.
    if (!theme) return theme;
    auto locale = locale_sample();
    if (!locale) return locale;
    return core::zip::write_zip({{"README.txt", std::string(kReadme)},
                                 {"karvo-theme-sample.zip", std::move(*theme)},
                                 {"karvo-locale-sample.zip", std::move(*locale)}});
}

Response sample_archive_reply() {
    auto archive = sample_archive();
    if (!archive) return text_reply(500, std::move(archive.error()));
    Response response;
    response.status = 200;
    response.body = std::move(*archive);
    response.set_header("content-type", "application/zip");
    // "attachment" asks the browser to save the body as karvo-sample.zip rather than display it.
    response.set_header("content-disposition", "attachment; filename=\"karvo-sample.zip\"");
    return response;
}

}  // namespace karvo

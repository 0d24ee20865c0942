/*
 * Gives access to the skin texts and pattern images built into the program, but only for names in
 * the fixed lists. It also parses the default skin once and keeps it for later calls.
 */
#include "src/startpage/builtin_skins.hpp"

#include <algorithm>

#include "core/base/web_files.hpp"

namespace karvo {

std::optional<std::string_view> builtin_skin_text(std::string_view id) {
    // An id outside the list gets nothing, even if an embedded file with that name exists.
    if (std::ranges::find(kBuiltinSkinIds, id) == kBuiltinSkinIds.end()) return std::nullopt;
    return core::embedded_web_file("skins/" + std::string(id) + ".json");
}

std::optional<std::string_view> builtin_pattern_image(std::string_view file_name) {
    if (std::ranges::find(kBuiltinPatternFiles, file_name) == kBuiltinPatternFiles.end()) {
        return std::nullopt;
    }
    return core::embedded_web_file("skins/patterns/" + std::string(file_name));
}

std::expected<SkinFile, std::string> builtin_skin(std::string_view id) {
    const auto text = builtin_skin_text(id);
    if (!text) return std::unexpected("皮肤不存在");
    return parse_skin_file(*text);
}

const SkinFile& default_builtin_skin() {
    // Parsed once on first use and kept; a failed parse would leave an empty SkinFile for every
    // caller.
    static const SkinFile skin = [] {
        auto parsed = builtin_skin("karvo");
        return parsed ? std::move(*parsed) : SkinFile{};
    }();
    return skin;
}

}  // namespace karvo

#pragma once

#include <array>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "src/startpage/skin_file.hpp"

namespace karvo {

// The built-in skins in their display order; their theme.json texts are embedded from
// web/skins/<id>.json.
inline constexpr std::array<std::string_view, 6> kBuiltinSkinIds = {
    "karvo", "moss", "dust-rose", "nocturne-tide", "morning-haze", "afterglow"};

// The twelve pattern images every built-in skin carries, embedded from web/skins/patterns/.
inline constexpr std::array<std::string_view, 12> kBuiltinPatternFiles = {
    "arcs.svg",     "arcs.dark.svg",     "ellipses.svg", "ellipses.dark.svg",
    "contours.svg", "contours.dark.svg", "moire.svg",    "moire.dark.svg",
    "flow.svg",     "flow.dark.svg",     "paper.svg",    "paper.dark.svg"};

// The embedded theme.json text of a built-in skin, or nothing for another id.
std::optional<std::string_view> builtin_skin_text(std::string_view id);

// The embedded bytes of one of the twelve pattern images, or nothing for another name.
std::optional<std::string_view> builtin_pattern_image(std::string_view file_name);

// The built-in skin with that id, parsed; an error text when the id is not built in.
std::expected<SkinFile, std::string> builtin_skin(std::string_view id);

// The default skin "karvo", parsed from its embedded text. Built-in data always parses.
const SkinFile& default_builtin_skin();

}  // namespace karvo

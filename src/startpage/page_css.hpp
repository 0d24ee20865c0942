#pragma once

#include <string>
#include <string_view>

#include "src/startpage/appearance_mode.hpp"
#include "src/startpage/skin_file.hpp"

namespace karvo {

// One ":root { ... }" line of custom properties for one colour set of a skin. `scheme` is
// "light" or "dark" and names the set given.
std::string skin_css_block(std::string_view skin_id, const Tokens& tokens, Density density,
                           std::string_view scheme);

// The page's appearance CSS: one block for light or dark, or for System the dark block with
// the light one inside a prefers-color-scheme media query.
std::string appearance_css(AppearanceMode mode, const SkinFile& skin);

}  // namespace karvo

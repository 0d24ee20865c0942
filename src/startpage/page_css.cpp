/*
 * Turns a skin's colour tokens into CSS custom properties for the page. appearance_css chooses the
 * light block, the dark block or both. skin_css_block builds each ":root" block, and two named
 * base skins, plus copies of them, get their own surface colour.
 */
#include "src/startpage/page_css.hpp"

namespace karvo {

namespace {

// The skin a user copy was made from: the id up to its first "-custom".
std::string_view base_skin_id(std::string_view skin_id) {
    // When "-custom" is absent, find returns npos and substr keeps the whole id;
    // "afterglow-custom-2" gives "afterglow".
    return skin_id.substr(0, skin_id.find("-custom"));
}

}  // namespace

std::string skin_css_block(std::string_view skin_id, const Tokens& tokens, Density density,
                           std::string_view scheme) {
    const std::string_view base = base_skin_id(skin_id);
    std::string surface = tokens.bg_raise;
    std::string extra;
    // Only these two cases override the defaults. Every other skin and scheme uses bg_raise as
    // --surface, and the --fg-on-raise properties are set only for morning-haze in dark.
    if (base == "afterglow" && scheme == "light") {
        surface = tokens.bg;
    } else if (base == "morning-haze" && scheme == "dark") {
        surface = tokens.bg;
        extra = " --fg-on-raise: " + tokens.bg + "; --fg-muted-on-raise: " + tokens.bg + ";";
    }
    const std::string_view input_size = density == Density::Compact ? "1.2rem" : "1.6rem";

    std::string css = ":root { color-scheme: ";
    css += scheme;
    css += "; --bg: " + tokens.bg + "; --bg-raise: " + tokens.bg_raise + "; --fg: " + tokens.fg +
           "; --fg-muted: " + tokens.fg_muted + "; --accent: " + tokens.accent +
           "; --line: " + tokens.line + "; --danger: " + tokens.danger + "; --surface: " + surface +
           "; --surface-active: " + tokens.bg_raise + ";" + extra + " --input-size: ";
    css += input_size;
    css += "; }";
    return css;
}

std::string appearance_css(AppearanceMode mode, const SkinFile& skin) {
    const std::string dark = skin_css_block(skin.id, skin.dark, skin.density, "dark");
    if (mode == AppearanceMode::Dark) return dark;
    const std::string light = skin_css_block(skin.id, skin.light, skin.density, "light");
    if (mode == AppearanceMode::Light) return light;
    // For System the dark block comes first, so on a device that prefers light, the later light
    // block inside the media query overrides it.
    return dark + "\n@media (prefers-color-scheme: light) {\n" + light + "\n}";
}

}  // namespace karvo

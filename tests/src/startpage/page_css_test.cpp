/*
 * Checks the CSS that page_css builds from a skin: the exact :root block for one scheme, the
 * surface rules that depend on the skin's id, the input size that follows density, and how
 * appearance_css joins the dark and light blocks for each mode.
 */
#include "src/startpage/page_css.hpp"

#include <gtest/gtest.h>

#include "src/startpage/builtin_skins.hpp"

namespace karvo {
namespace {

// Loads a built-in skin under another id, so rules that follow the id can be tested apart from the
// colours.
SkinFile skin(std::string_view builtin_id, std::string id) {
    auto parsed = builtin_skin(builtin_id);
    EXPECT_TRUE(parsed) << builtin_id;
    parsed->id = std::move(id);
    return *parsed;
}

std::size_t count(std::string_view text, std::string_view piece) {
    std::size_t n = 0;
    // Searching again from at + 1 counts overlapping matches too.
    for (auto at = text.find(piece); at != std::string_view::npos; at = text.find(piece, at + 1)) {
        ++n;
    }
    return n;
}

TEST(PageCss, KarvoLightBlockExactly) {
    const SkinFile& karvo = default_builtin_skin();
    EXPECT_EQ(skin_css_block(karvo.id, karvo.light, karvo.density, "light"),
              ":root { color-scheme: light; --bg: #f3f0e8; --bg-raise: #faf8f3; --fg: #1d1a16; "
              "--fg-muted: #6f675c; --accent: #8d5a2b; --line: #e3d9c8; --danger: #8d3b32; "
              "--surface: #faf8f3; --surface-active: #faf8f3; --input-size: 1.6rem; }");
}

TEST(PageCss, SurfaceRulesFollowTheBaseId) {
    struct Case {
        std::string id;
        std::string_view builtin;
        std::string_view scheme;
        bool surface_is_bg;
        bool on_raise;
    };
    // Exact base ids and ids of the form base-custom-N get the base's rules, while my- prefixed
    // ones don't; afterglow light uses bg as its surface, and morning-haze dark uses bg as its
    // surface and adds the two on-raise colours, both set to bg.
    const Case cases[] = {
        {"afterglow", "afterglow", "light", true, false},
        {"afterglow", "afterglow", "dark", false, false},
        {"afterglow-custom-2", "afterglow", "light", true, false},
        {"my-afterglow", "afterglow", "light", false, false},
        {"morning-haze", "morning-haze", "dark", true, true},
        {"morning-haze", "morning-haze", "light", false, false},
        {"morning-haze-custom-3", "morning-haze", "dark", true, true},
        {"my-custom-skin", "morning-haze", "dark", false, false},
    };
    for (const Case& c : cases) {
        const SkinFile s = skin(c.builtin, c.id);
        const Tokens& tokens = c.scheme == "light" ? s.light : s.dark;
        const std::string css = skin_css_block(s.id, tokens, s.density, c.scheme);
        const std::string surface = "--surface: " + (c.surface_is_bg ? tokens.bg : tokens.bg_raise);
        EXPECT_NE(css.find(surface + ";"), std::string::npos) << c.id << " " << css;
        const std::string extra = " --fg-on-raise: " + tokens.bg +
                                  "; --fg-muted-on-raise: " + tokens.bg + "; --input-size";
        EXPECT_EQ(
            css.find("--surface-active: " + tokens.bg_raise + ";" + extra) != std::string::npos,
            c.on_raise)
            << c.id << " " << css;
        // The on-raise variables appear only in the morning-haze dark cases.
        EXPECT_EQ(css.find("on-raise") != std::string::npos, c.on_raise) << c.id;
    }
}

TEST(PageCss, DensityAndModes) {
    SkinFile compact = skin("moss", "moss");
    compact.density = Density::Compact;
    for (const auto mode : {AppearanceMode::Light, AppearanceMode::Dark}) {
        const std::string css = appearance_css(mode, compact);
        // Compact density sets the input size to 1.2rem, against karvo's 1.6rem, and a fixed mode
        // emits one :root block with no @media.
        EXPECT_NE(css.find("--input-size: 1.2rem; }"), std::string::npos);
        EXPECT_EQ(count(css, ":root"), 1u);
        EXPECT_EQ(css.find("@media"), std::string::npos);
    }
    const SkinFile& karvo = default_builtin_skin();
    const std::string dark = skin_css_block("karvo", karvo.dark, karvo.density, "dark");
    const std::string light = skin_css_block("karvo", karvo.light, karvo.density, "light");
    EXPECT_EQ(appearance_css(AppearanceMode::Dark, karvo), dark);
    EXPECT_EQ(appearance_css(AppearanceMode::Light, karvo), light);
    // System mode puts the dark block first and the light one inside a prefers-color-scheme: light
    // query.
    EXPECT_EQ(appearance_css(AppearanceMode::System, karvo),
              dark + "\n@media (prefers-color-scheme: light) {\n" + light + "\n}");
}

}  // namespace
}  // namespace karvo

/*
 * Checks the skins and pattern images built into the program. Every id in kBuiltinSkinIds must
 * parse with its own id, comfortable density and six patterns in a fixed order. Each pattern image
 * must open with the same SVG frame and glow gradient, whose opacity depends on whether the file
 * is light or dark.
 */
#include "src/startpage/builtin_skins.hpp"

#include <gtest/gtest.h>

#include <regex>

namespace karvo {
namespace {

TEST(BuiltinSkins, EveryTextParsesWithItsIdAndTheSixPatterns) {
    for (const auto id : kBuiltinSkinIds) {
        const auto skin = builtin_skin(id);
        ASSERT_TRUE(skin) << id << ": " << skin.error();
        EXPECT_EQ(skin->id, id);
        EXPECT_EQ(skin->density, Density::Comfortable);
        ASSERT_EQ(skin->patterns.size(), 6u) << id;
        const char* ids[] = {"arcs", "ellipses", "contours", "moire", "flow", "paper"};
        for (std::size_t i = 0; i < 6; ++i) {
            EXPECT_EQ(skin->patterns[i].id, ids[i]);
            EXPECT_EQ(skin->patterns[i].name.size(), 2u);
            // Each pattern name has two entries, and only the sixth pattern, paper, has a grain of
            // 2.
            EXPECT_EQ(skin->patterns[i].grain, i == 5 ? std::optional(2.0) : std::nullopt);
        }
        // The built-in text lists "zh" before "en" and writes the grain as an integer.
        const std::string_view text = *builtin_skin_text(id);
        EXPECT_LT(text.find("\"zh\": \"圆弧包络\""), text.find("\"en\": \"Arc envelope\""));
        EXPECT_NE(text.find("\"grain\": 2\n"), std::string_view::npos);
    }
    // Spot-checks a few colours, so a change to the default skin or another built-in palette shows
    // up here. An id outside the list has no text.
    const SkinFile& karvo = default_builtin_skin();
    EXPECT_EQ(karvo.name, "Karvo");
    EXPECT_EQ(karvo.light.bg, "#f3f0e8");
    EXPECT_EQ(karvo.dark.accent, "#c4a574");
    EXPECT_EQ(builtin_skin("afterglow")->dark.bg_raise, "#451952");
    EXPECT_EQ(builtin_skin("moss")->light.danger, "#8d5348");
    EXPECT_FALSE(builtin_skin_text("ocean"));
}

// Files ending in .dark.svg expect a glow opacity of 0.038, and all others expect 0.09.
TEST(BuiltinSkins, PatternImagesShareTheGlowFrame) {
    for (const auto file : kBuiltinPatternFiles) {
        const auto image = builtin_pattern_image(file);
        ASSERT_TRUE(image) << file;
        const bool dark = std::string_view(file).ends_with(".dark.svg");
        const std::string frame =
            std::string(
                "<svg xmlns=\"http://www.w3.org/2000/svg\" viewBox=\"0 0 1600 1000\" "
                "width=\"1600\" height=\"1000\">\n"
                "<defs><radialGradient id=\"glow\" gradientUnits=\"userSpaceOnUse\" "
                "cx=\"1696\" cy=\"420\" r=\"1120\"><stop offset=\"0\" "
                "stop-color=\"currentColor\" stop-opacity=\"") +
            (dark ? "0.038" : "0.09") + "\"/>";
        EXPECT_TRUE(image->starts_with(frame)) << file;
        // Main strokes in the current colour; only the ellipses' highlight has its own.
        const std::string text(*image);
        // Checks each stroke attribute in turn, so a single stray colour anywhere in the image
        // fails the test.
        const std::regex stroke("stroke=\"([^\"]*)\"");
        for (auto it = std::sregex_iterator(text.begin(), text.end(), stroke);
             it != std::sregex_iterator(); ++it) {
            const std::string colour = (*it)[1];
            const bool highlight = std::string_view(file).starts_with("ellipses") &&
                                   colour == (dark ? "#fff5de" : "#ffffff");
            EXPECT_TRUE(colour == "currentColor" || highlight) << file << " " << colour;
        }
    }
    // Looking up theme.json by this name yields nothing.
    EXPECT_FALSE(builtin_pattern_image("theme.json"));
}

}  // namespace
}  // namespace karvo

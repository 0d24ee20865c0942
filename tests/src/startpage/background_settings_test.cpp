/*
 * Checks the start-page background settings kept in background/background.json under the store
 * folder. The read helper writes raw file text and loads it back, so each test can feed hand-made
 * JSON through load_background. Loading repairs fields it can, falls back to the defaults for
 * anything it cannot accept, and drops an image whose file is missing. Saving stores the revision
 * one past the stored one, whatever the caller passes, and writes background_settings_text.
 */
#include "src/startpage/background_settings.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "src/codecs/stored_file_writers.hpp"
#include "src/startpage/appearance_store.hpp"
#include "tests/support/temp_dir.hpp"

namespace karvo {
namespace {

namespace fs = std::filesystem;

class BackgroundTest : public ::testing::Test {
  protected:
    // dir_ is declared before store_, so the folder exists when the store opens in it.
    BackgroundTest() : store_(*AppearanceStore::open(dir_.path())) {}

    BackgroundSettings read(std::string_view file) {
        dir_.write("background/background.json", file);
        return load_background(store_);
    }

    testing::TempDir dir_;
    AppearanceStore store_;
};

// The caller's revision of 40 is ignored; the save stores 1 because nothing was stored before, and
// the file matches background_settings_text exactly.
TEST_F(BackgroundTest, NoFileReadsTheDefaultsAndTheFirstSaveIsRevisionOne) {
    EXPECT_EQ(load_background(store_), BackgroundSettings{});
    BackgroundSettings settings;
    settings.kind = "karvo";
    settings.revision = 40;  // set by the save
    EXPECT_EQ(save_background(store_, settings), (StartPageChange{"background", 1}));
    settings.revision = 1;
    EXPECT_EQ(load_background(store_), settings);
    std::ifstream file(dir_.path() / "background/background.json", std::ios::binary);
    std::ostringstream text;
    text << file.rdbuf();
    EXPECT_EQ(text.str(), background_settings_text(settings));
    EXPECT_EQ(save_background(store_, settings)->revision, 2u);
}

// The unknown kind becomes none, the pattern is lowercased, strength 10 is raised to 30, and 500
// is lowered to 200. A fractional or negative strength, an extra key, a negative revision or text
// that is not JSON resets everything to the defaults, so the next save is revision 1.
TEST_F(BackgroundTest, Repairs) {
    const auto repaired = read(R"({"revision":7,"kind":"pattern","pattern":"Arcs","strength":10})");
    EXPECT_EQ(repaired, (BackgroundSettings{7, "none", "arcs", 30, std::nullopt}));
    EXPECT_EQ(read(R"({"revision":1,"kind":"karvo","pattern":"flow","strength":500})").strength,
              200u);
    for (const char* whole : {
             R"({"revision":7,"kind":"none","pattern":"arcs","strength":100.5})",
             R"({"revision":7,"kind":"none","pattern":"arcs","strength":-1})",
             R"({"revision":7,"kind":"none","pattern":"arcs","strength":100,"opacity":1})",
             R"({"revision":-7,"kind":"none","pattern":"arcs","strength":100})",
             "not json",
         }) {
        EXPECT_EQ(read(whole), BackgroundSettings{}) << whole;
    }
    EXPECT_EQ(save_background(store_, BackgroundSettings{})->revision, 1u);
}

// An image kind without background/image falls back to none and loses its image. Once the file
// exists, the image is kept with null width and height. A pattern kind may also keep an image, and
// saving it writes the null width back out.
TEST_F(BackgroundTest, ImagesNeedTheirFile) {
    const std::string with_image =
        R"({"revision":3,"kind":"image","pattern":"arcs","strength":100,)"
        R"("image":{"mime":"image/png","hash":"ab","width":null}})";
    const auto without_file = read(with_image);
    EXPECT_EQ(without_file.kind, "none");
    EXPECT_FALSE(without_file.image);
    dir_.write("background/image", "png");
    const auto with_file = read(with_image);
    EXPECT_EQ(with_file.kind, "image");
    ASSERT_TRUE(with_file.image);
    EXPECT_EQ(with_file.image->width, std::nullopt);
    EXPECT_EQ(with_file.image->height, std::nullopt);
    const auto pattern_kept =
        read(R"({"revision":3,"kind":"karvo","pattern":"arcs","strength":100,)"
             R"("image":{"mime":"image/png","hash":"ab"}})");
    EXPECT_EQ(pattern_kept.kind, "karvo");
    EXPECT_TRUE(pattern_kept.image);
    ASSERT_TRUE(save_background(store_, pattern_kept));
    EXPECT_NE(background_settings_text(load_background(store_)).find("\"width\": null"),
              std::string::npos);
}

// A stored revision equal to the largest uint64 does not wrap to 0 on the next save.
TEST_F(BackgroundTest, TheLargestRevisionStays) {
    read(R"({"revision":18446744073709551615,"kind":"none","pattern":"arcs","strength":100})");
    EXPECT_EQ(save_background(store_, BackgroundSettings{})->revision, UINT64_MAX);
}

}  // namespace
}  // namespace karvo

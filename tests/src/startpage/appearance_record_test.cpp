/*
 * Checks the start-page appearance record kept in the projection_appearance table of an
 * AppearanceStore, and the JSON answers built from it. Each test opens a fresh store in its own
 * TempDir, so the skins and the themes folder start out the same. A write checks the mode before
 * the skin id, bumps a revision that starts at 0, and leaves the row untouched when it fails. A
 * read repairs odd rows, and the answers fall back to the default skin when the stored one is
 * gone.
 */
#include "src/startpage/appearance_record.hpp"

#include <gtest/gtest.h>

#include <filesystem>

#include "src/startpage/appearance_store.hpp"
#include "src/startpage/builtin_skins.hpp"
#include "src/startpage/locale_library.hpp"
#include "src/startpage/pack_id.hpp"
#include "src/startpage/page_css.hpp"
#include "src/startpage/skin_library.hpp"
#include "tests/support/temp_dir.hpp"

namespace karvo {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;

// dir_ is declared before store_, so the folder exists when open runs in the constructor.
class AppearanceRecordTest : public ::testing::Test {
  protected:
    AppearanceRecordTest() : store_(open()) {}

    // Reports the store's error text if opening fails.
    AppearanceStore open() {
        auto store = AppearanceStore::open(dir_.path());
        EXPECT_TRUE(store) << store.error();
        return std::move(*store);
    }

    TempDir dir_;
    AppearanceStore store_;
};

// With no row stored, load gives the default record. The answer carries the karvo skin's light and
// dark colours, system mode and revision 0, and no row gets written.
TEST_F(AppearanceRecordTest, FreshAnswerIsTheDefaultAndNothingIsStored) {
    EXPECT_EQ(load_appearance_row(store_), AppearanceRecord{});
    const JsonValue answer = appearance_json(store_);
    EXPECT_EQ(write_json(answer),
              R"({"dark":{"accent":"#c4a574","bg":"#141414","bg_raise":"#1c1c1c",)"
              R"("danger":"#a35b4a","fg":"#ededed","fg_muted":"#8d8d8d","line":"#2a2a2a"},)"
              R"("density":"comfortable","light":{"accent":"#8d5a2b","bg":"#f3f0e8",)"
              R"("bg_raise":"#faf8f3","danger":"#8d3b32","fg":"#1d1a16","fg_muted":"#6f675c",)"
              R"("line":"#e3d9c8"},"mode":"system","revision":0,"skin_id":"karvo"})");
    auto count = store_.connection.prepare("SELECT count(*) FROM projection_appearance");
    ASSERT_TRUE(count && count->step());
    EXPECT_EQ(*count->integer(0), 0);
}

// Writing the same skin and mode twice still raises the revision, first to 1 and then to 2. With a
// bad mode, the mode error wins even though the id is malformed. A well-formed but absent id and
// an uppercase id then give their own errors, and none of these failures moves the revision off 2.
TEST_F(AppearanceRecordTest, ChangesRaiseTheRevisionAndCheckTheModeFirst) {
    EXPECT_EQ(write_appearance_row(store_, "moss", "dark"), (StartPageChange{"appearance", 1}));
    EXPECT_EQ(write_appearance_row(store_, "moss", "dark"), (StartPageChange{"appearance", 2}));
    EXPECT_EQ(load_appearance_row(store_), (AppearanceRecord{"moss", AppearanceMode::Dark, 2}));
    for (const char* mode : {"Dark", "auto", ""}) {
        EXPECT_EQ(write_appearance_row(store_, "Missing!", mode).error(), "明暗模式无效") << mode;
    }
    EXPECT_EQ(write_appearance_row(store_, "ocean", "light").error(), "皮肤不存在");
    EXPECT_EQ(write_appearance_row(store_, "Ocean", "light").error(), kPackIdMessage);
    EXPECT_EQ(load_appearance_row(store_).revision, 2u);
    EXPECT_EQ(raise_appearance_revision(store_), (StartPageChange{"appearance", 3}));
    EXPECT_EQ(load_appearance_row(store_), (AppearanceRecord{"moss", AppearanceMode::Dark, 3}));
}

// A row with an unknown mode and a negative revision reads as system mode at revision 0, and the
// next write makes it 1. After the afterglow folder is deleted, the stored id stays, but the
// answer and the CSS use the default skin in the stored mode.
TEST_F(AppearanceRecordTest, OddRowsAndDeletedSkins) {
    ASSERT_TRUE(store_.connection.exec(
        "INSERT INTO projection_appearance VALUES ('start-page', 'moss', 'sepia', -4)"));
    EXPECT_EQ(load_appearance_row(store_), (AppearanceRecord{"moss", AppearanceMode::System, 0}));
    EXPECT_EQ(write_appearance_row(store_, "afterglow", "light")->revision, 1u);

    fs::remove_all(dir_.path() / "themes/afterglow");
    const JsonValue answer = appearance_json(store_);
    EXPECT_EQ(answer["skin_id"], "karvo");
    EXPECT_EQ(answer["mode"], "light");
    EXPECT_EQ(answer["revision"], 1);
    EXPECT_EQ(load_appearance_row(store_).skin_id, "afterglow");
    EXPECT_EQ(current_appearance_css(store_),
              appearance_css(AppearanceMode::Light, default_builtin_skin()));
}

// The built-in skins are listed in a fixed order before created ones, and the folder whose
// theme.json is just {} is left out. Each swatch takes its accent, bg and fg from the dark
// palette, and the summaries leave out patterns.
TEST_F(AppearanceRecordTest, SkinListSkipsBrokenSkinsAndSwatchesTheDarkSet) {
    dir_.write("themes/broken/theme.json", "{}");
    auto zeta = *builtin_skin("moss");
    zeta.id = "zeta";
    ASSERT_TRUE(create_skin(store_, zeta));
    const JsonValue list = skin_summaries(store_);
    std::vector<std::string> ids;
    for (const auto& summary : list) ids.push_back(summary["id"]);
    EXPECT_EQ(ids, (std::vector<std::string>{"karvo", "moss", "dust-rose", "nocturne-tide",
                                             "morning-haze", "afterglow", "zeta"}));
    EXPECT_EQ(write_json(list[0]["swatch"]),
              R"({"accent":"#c4a574","bg":"#141414","fg":"#ededed"})");
    EXPECT_EQ(list[0]["name"], "Karvo");
    EXPECT_FALSE(list[0].contains("patterns"));
}

// An existing folder for the new id does not block creation; only an existing skin file does. A
// refused create leaves the saved skin's name unchanged. create_skin reports the current revision,
// 1 here, without raising it, and the failed creates leave it at 1 too.
TEST_F(AppearanceRecordTest, CreateSkinRefusesAnExistingFileOnly) {
    ASSERT_TRUE(write_appearance_row(store_, "moss", "dark"));
    auto copy = *builtin_skin("moss");
    copy.id = "moss-custom";
    fs::create_directories(dir_.path() / "themes/moss-custom/patterns");
    EXPECT_EQ(create_skin(store_, copy), (StartPageChange{"appearance", 1}));
    EXPECT_TRUE(load_skin(store_, "moss-custom"));
    copy.name = "Other";
    EXPECT_EQ(create_skin(store_, copy).error(), "已存在");
    EXPECT_EQ(load_skin(store_, "moss-custom")->name, "Moss");
    copy.id = "Bad";
    EXPECT_EQ(create_skin(store_, copy).error(), kPackIdMessage);
    EXPECT_EQ(load_appearance_row(store_).revision, 1u);
}

// With nothing saved, the requested zh-CN resolves to the zh locale with its 418 strings and its
// query words, and saved is false. After en is saved, the saved choice overrides the request and
// the revision becomes 1.
TEST_F(AppearanceRecordTest, LocaleAnswer) {
    JsonValue answer = locale_json(store_, "zh-CN");
    EXPECT_EQ(answer["revision"], 0);
    EXPECT_EQ(answer["saved"], false);
    EXPECT_EQ(answer["locale_id"], "zh");
    EXPECT_EQ(answer["name"], "中文");
    EXPECT_EQ(answer["strings"].size(), 418u);
    EXPECT_EQ(answer["queries"]["remote-shell"][0], "终端");
    ASSERT_TRUE(write_locale_choice(store_, "en"));
    answer = locale_json(store_, "zh-CN");
    EXPECT_EQ(answer["saved"], true);
    EXPECT_EQ(answer["revision"], 1);
    EXPECT_EQ(answer["locale_id"], "en");
}

}  // namespace
}  // namespace karvo

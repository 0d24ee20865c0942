/*
 * Tests the skin library on a temporary data folder. Opening an AppearanceStore writes the
 * built-in skins and their pattern images under themes/ when no skin folder holds a theme.json
 * yet. install_builtin_skins refills missing built-in files while keeping edits. list_pack_ids
 * lists skin folders, and load_skin checks each theme.json against its folder. The tests also
 * cover skin_rank, default_skin_id and write_file_atomic.
 */
#include "src/startpage/skin_library.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "src/platform/file_writes.hpp"
#include "src/startpage/appearance_store.hpp"
#include "src/startpage/builtin_skins.hpp"
#include "src/startpage/pack_id.hpp"
#include "tests/support/temp_dir.hpp"

namespace karvo {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;

// The built-in ids in the order list_pack_ids is expected to list them. This order matches
// skin_rank, from karvo at 0 to afterglow at 5.
const std::vector<std::string> kBuiltinOrder = {"karvo",         "moss",         "dust-rose",
                                                "nocturne-tide", "morning-haze", "afterglow"};

using testing::read_all;

// In these tests, opening the store is what installs the built-in skins into the data folder.
AppearanceStore open_skin_store(const fs::path& data) {
    auto store = AppearanceStore::open(data);
    EXPECT_TRUE(store) << store.error();
    return std::move(*store);
}

fs::path themes(const TempDir& dir) {
    return dir.path() / "themes";
}

TEST(SkinLibrary, FirstStartWritesTheSixSkinsWithTheirImages) {
    const TempDir dir;
    const AppearanceStore store = open_skin_store(dir.path());
    EXPECT_TRUE(fs::is_directory(dir.path() / "locales"));
    EXPECT_EQ(list_pack_ids(themes(dir), "theme.json"), kBuiltinOrder);
    for (const auto& id : kBuiltinOrder) {
        const auto skin = load_skin(store, id);
        ASSERT_TRUE(skin) << id << ": " << skin.error();
        // The stored file is the written form, not the built-in text byte for byte.
        EXPECT_EQ(read_all(themes(dir) / id / "theme.json"), write_skin_json(*skin) + "\n");
        EXPECT_EQ(skin->patterns.size(), 6u);
        for (const auto file : kBuiltinPatternFiles) {
            const fs::path image = themes(dir) / id / "patterns" / file;
            EXPECT_EQ(read_all(image), *builtin_pattern_image(file)) << image;
        }
    }
}

TEST(SkinLibrary, RestartRefillsWhatIsMissingAndKeepsEdits) {
    const TempDir dir;
    AppearanceStore store = open_skin_store(dir.path());
    const fs::path moss = themes(dir) / "moss";
    // One image is removed and another overwritten, so the refill is tested both on missing files
    // and on edited ones.
    fs::remove(moss / "patterns/arcs.svg");
    std::ofstream(moss / "patterns/flow.svg", std::ios::trunc) << "<svg/>";
    fs::remove_all(themes(dir) / "dust-rose");
    auto karvo = load_skin(store, "karvo");
    ASSERT_TRUE(karvo);
    karvo->patterns.clear();
    karvo->name = "Mine";
    karvo->dark.bg = "#ABCDEF";
    ASSERT_TRUE(write_skin_file(themes(dir) / "karvo/theme.json", *karvo));

    // The refill restores the missing arcs.svg and leaves the edited flow.svg alone. It does not
    // recreate the dust-rose folder that was removed whole.
    ASSERT_TRUE(install_builtin_skins(store));
    EXPECT_EQ(read_all(moss / "patterns/arcs.svg"), *builtin_pattern_image("arcs.svg"));
    EXPECT_EQ(read_all(moss / "patterns/flow.svg"), "<svg/>");
    EXPECT_FALSE(fs::exists(themes(dir) / "dust-rose"));
    const auto refilled = load_skin(store, "karvo");
    ASSERT_TRUE(refilled);
    EXPECT_EQ(refilled->name, "Mine");
    EXPECT_EQ(refilled->dark.bg, "#ABCDEF");
    // The edited name and dark bg survive the refill, but the emptied pattern list comes back
    // equal to the built-in list.
    EXPECT_EQ(refilled->patterns, builtin_skin("karvo")->patterns);
}

TEST(SkinLibrary, AUserSkinAloneKeepsTheBuiltInsOut) {
    const TempDir dir;
    auto ocean = builtin_skin("moss");
    ASSERT_TRUE(ocean);
    ocean->id = "ocean";
    ASSERT_TRUE(write_skin_file(themes(dir) / "ocean/theme.json", *ocean));
    const AppearanceStore store = open_skin_store(dir.path());
    EXPECT_EQ(list_pack_ids(themes(dir), "theme.json"), std::vector<std::string>{"ocean"});
    // No images are added for a skin that is not built in, even though its theme.json lists
    // patterns.
    EXPECT_FALSE(fs::exists(themes(dir) / "ocean/patterns"));

    // Even an invalid theme.json counts as a skin that keeps the built-ins out.
    const TempDir other;
    other.write("themes/broken/theme.json", "{");
    open_skin_store(other.path());
    EXPECT_EQ(list_pack_ids(other.path() / "themes", "theme.json"),
              std::vector<std::string>{"broken"});
}

TEST(SkinLibrary, ListingAndLoading) {
    const TempDir dir;
    const AppearanceStore store = open_skin_store(dir.path());
    auto zeta = *builtin_skin("moss");
    zeta.id = "zeta";
    ASSERT_TRUE(write_skin_file(themes(dir) / "zeta/theme.json", zeta));
    auto alpha = zeta;
    alpha.id = "alpha";
    ASSERT_TRUE(write_skin_file(themes(dir) / "alpha/theme.json", alpha));
    ASSERT_TRUE(write_skin_file(themes(dir) / "Ocean/theme.json", zeta));
    fs::create_directories(themes(dir) / "empty");
    fs::create_directories(themes(dir) / "folder/theme.json");
    dir.write("themes/plain", "x");
    dir.write("themes/broken/theme.json", "[]");
    ASSERT_TRUE(write_skin_file(themes(dir) / "other/theme.json", zeta));
    // The link counts as a theme.json, so "empty" is listed. "folder", whose theme.json is a
    // directory, is left out, as are the plain file and "Ocean", whose name breaks the id rule.
    fs::create_symlink(themes(dir) / "alpha/theme.json", themes(dir) / "empty/theme.json");

    std::vector<std::string> expected = kBuiltinOrder;
    for (const char* id : {"alpha", "broken", "empty", "other", "zeta"}) expected.push_back(id);
    // Built-ins come first in rank order, then the other ids in sorted order, even though zeta was
    // written before alpha.
    EXPECT_EQ(list_pack_ids(themes(dir), "theme.json"), expected);
    EXPECT_TRUE(list_pack_ids(dir.path() / "missing", "theme.json").empty());

    EXPECT_TRUE(load_skin(store, "zeta"));
    EXPECT_TRUE(load_skin(store, "broken").error().starts_with("皮肤无效: "));
    // The "other" folder was written from zeta, so the id inside its file differs from its folder
    // name.
    EXPECT_EQ(load_skin(store, "other").error(), "皮肤 id 与目录不一致");
    EXPECT_EQ(load_skin(store, "Ocean").error(), kPackIdMessage);
    EXPECT_EQ(load_skin(store, "gone").error(), "皮肤不存在");
    // A folder whose theme.json is a directory is reported as missing, just like an absent folder.
    EXPECT_EQ(load_skin(store, "folder").error(), "皮肤不存在");

    EXPECT_EQ(skin_rank("karvo"), 0u);
    EXPECT_EQ(skin_rank("afterglow"), 5u);
    // An id outside the six built-ins ranks 6, after all of them.
    EXPECT_EQ(skin_rank("en"), 6u);
    EXPECT_EQ(default_skin_id(), "karvo");
}

TEST(SkinLibrary, WriteFileAtomicWritesTheBytesAsGiven) {
    const TempDir dir;
    const fs::path target = dir.path() / "new/folder/image";
    // The bytes include a zero byte, so the written file must keep all three bytes.
    const std::string bytes("a\0b", 3);
    ASSERT_TRUE(write_file_atomic(target, bytes));
    EXPECT_EQ(read_all(target), bytes);
    EXPECT_FALSE(fs::exists(dir.path() / "new/folder/image.tmp"));
    // A bare file name is refused, as in write_skin_file.
    EXPECT_EQ(write_file_atomic("image", bytes).error(), "路径无效");
}

}  // namespace
}  // namespace karvo

/*
 * Tests skin packs and the start-page skin routes. read_skin_pack is driven by zips built in
 * memory, covering entry paths, duplicates, required files, SVG content, sizes and damaged
 * entries. The SkinRoutes fixture then posts packs or JSON copy requests to /skins, edits with PUT
 * and deletes with DELETE. It checks the files under themes/, the appearance revision in each
 * reply, that concurrent imports of one id install it once, and that no ".import-" staging folder
 * is left behind. Finally the sample archive is taken apart and its packs imported.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <future>
#include <utility>
#include <vector>

#include "core/codecs/zip_reader.hpp"
#include "core/codecs/zip_writer.hpp"
#include "src/codecs/stored_file_writers.hpp"
#include "src/startpage/builtin_skins.hpp"
#include "src/startpage/sample_archive.hpp"
#include "src/startpage/skin_pack.hpp"
#include "tests/src/startpage/declared_size.hpp"
#include "tests/src/startpage/start_page_route_fixture.hpp"

namespace karvo {
namespace {

namespace fs = std::filesystem;
using core::zip::write_zip;
using testing::declaring;
using testing::start_page;

// The smallest SVG used as a pattern image; it has an svg root and nothing else.
constexpr std::string_view kSvg = "<svg xmlns='http://www.w3.org/2000/svg'></svg>";

// Produces theme.json text for id, based on the default built-in skin with the name "Mine" and its
// pattern list replaced. Each id listed then needs a patterns/<id>.svg file in the pack.
std::string theme(std::string id, std::vector<std::string> patterns = {"arcs"}) {
    SkinFile skin = default_builtin_skin();
    skin.id = std::move(id);
    skin.name = "Mine";
    skin.patterns.clear();
    for (auto& p : patterns) skin.patterns.push_back(PatternDef{std::move(p), {{"en", "P"}}, {}});
    return skin_file_text(skin);
}

// An empty string means the pack was accepted.
std::string pack_error(std::vector<core::zip::ZipMember> members) {
    auto pack = read_skin_pack(write_zip(members));
    return pack ? "" : pack.error();
}

TEST(SkinPack, EntryRules) {
    const std::string t = theme("mine");
    const std::string svg(kSvg);
    struct Case {
        std::vector<core::zip::ZipMember> members;
        std::string error;
    };
    // A single top folder such as "myskin/" is stripped, backslashes act as slashes, and __MACOSX
    // entries are ignored. Paths starting with "..", "/" or "./" are out of bounds.
    // "patterns\\arcs.svg" and "patterns/arcs.svg" clash as the same name. Tag checks ignore case,
    // the "<svg" check also matches inside a comment, and dark variants are checked like the main
    // image. An entry of 1'048'577 bytes is one byte over a mebibyte.
    const std::vector<Case> cases = {
        {{{"myskin/", ""}, {"myskin/theme.json", t}, {"myskin/patterns/arcs.svg", svg}}, ""},
        {{{"theme.json", t}, {"patterns\\arcs.svg", svg}}, ""},
        {{{"theme.json", t}, {"patterns/arcs.svg", svg}, {"__MACOSX/._theme.json", "x"}}, ""},
        {{{"theme.json", t}, {"patterns/arcs.svg", svg}, {"old/theme.json", t}},
         "包内有多份 theme.json"},
        {{{"theme.json", t}, {"patterns/arcs.svg", svg}, {"../x", "x"}}, "包内路径越界"},
        {{{"theme.json", t}, {"patterns/arcs.svg", svg}, {"/x", "x"}}, "包内路径越界"},
        {{{"./theme.json", t}, {"patterns/arcs.svg", svg}}, "包内路径越界"},
        {{{"theme.json", t}, {"patterns/arcs.svg", svg}, {"patterns\\arcs.svg", svg}},
         "包内有多份同名文件"},
        {{{"theme.json", t}}, "包内没有 patterns/arcs.svg"},
        {{{"patterns/arcs.svg", svg}}, "包内没有 theme.json"},
        {{{"theme.json", t}, {"patterns/arcs.svg", "<SVG><ForeignObject/></SVG>"}},
         "图案 arcs.svg: 不允许 <foreignobject"},
        {{{"theme.json", t}, {"patterns/arcs.svg", "<!-- <svg --> <g/>"}}, ""},
        {{{"theme.json", t}, {"patterns/arcs.svg", "<g/>"}}, "图案 arcs.svg: 不是 SVG"},
        {{{"theme.json", t}, {"patterns/arcs.svg", "\xff<svg"}}, "图案 arcs.svg: 不是 UTF-8 文本"},
        {{{"theme.json", t},
          {"patterns/arcs.svg", svg},
          {"patterns/arcs.dark.svg", "<svg><script>"}},
         "图案 arcs.dark.svg: 不允许 <script"},
        {{{"theme.json", t}, {"patterns/arcs.svg", svg}, {"big", std::string(1'048'577, ' ')}},
         "解压后过大"},
    };
    for (const auto& c : cases) {
        // The first member's name labels the case that failed.
        EXPECT_EQ(pack_error(c.members), c.error) << c.members.front().name << " " << c.error;
    }
    // An entry that claims little but inflates to a mebibyte passes the size, ratio and sum
    // checks, and is damaged; so is one that gives less than it claims.
    const std::string zeros(1'048'576, '\0');
    // (Declared sizes stay within the ratio test, which would refuse them first.)
    const auto svg_size = static_cast<std::uint32_t>(svg.size());
    // declaring rewrites the size recorded for one entry. "pad" claims 100'000 bytes but inflates
    // to 1'048'576, and arcs.svg claims one byte more, then one byte less, than it holds.
    for (const auto& [name, declared] : {std::pair<std::string, std::uint32_t>{"pad", 100'000},
                                         {"patterns/arcs.svg", svg_size + 1},
                                         {"patterns/arcs.svg", svg_size - 1}}) {
        const std::string pack =
            declaring(write_zip({{"theme.json", t}, {"patterns/arcs.svg", svg}, {"pad", zeros}}),
                      name, declared);
        EXPECT_EQ(read_skin_pack(pack).error(), "无法读取条目") << name << " " << declared;
    }
    // Starts like a zip signature but is not one.
    EXPECT_EQ(read_skin_pack("PK garbage").error(), "不是有效的 zip");
    // 4'194'305 is one byte over 4 MiB (4'194'304). The body is not a zip either, yet the size
    // message wins, so size is checked first.
    EXPECT_EQ(read_skin_pack(std::string(4'194'305, 'P')).error(), "主题包超过 4MiB");
}

class SkinRoutes : public testing::StartPageRouteTest {
  protected:
    // Defaults to a zip body; JSON bodies ask for a copy of an existing skin.
    Response post(std::string body, std::string type = "application/zip") {
        return call({"POST", start_page("/skins"), std::move(body), std::move(type)});
    }
    Response put(std::string id, std::string body) {
        return call({"PUT",
                     start_page("/skins/{id}"),
                     std::move(body),
                     "application/json",
                     {{"id", std::move(id)}}});
    }
    Response remove(std::string id) {
        return call({"DELETE", start_page("/skins/{id}"), "", "", {{"id", std::move(id)}}});
    }
    fs::path skin_dir(const std::string& id) const { return dir.path() / "themes" / id; }
    // Folders an import staged its files in and did not take away again.
    int staging_folders() const {
        int count = 0;
        for (const auto& entry : fs::directory_iterator(dir.path() / "themes")) {
            // Adds 1 for each entry whose name starts with the staging prefix.
            count += entry.path().filename().string().starts_with(".import-");
        }
        return count;
    }
};

TEST_F(SkinRoutes, ImportInstallsAndRefusesATakenId) {
    const std::string pack = write_zip({{"mine/theme.json", theme("mine", {"arcs", "flow"})},
                                        {"mine/patterns/arcs.svg", std::string(kSvg)},
                                        {"mine/patterns/flow.svg", std::string(kSvg)},
                                        {"mine/patterns/flow.dark.svg", std::string(kSvg)}});
    // A new skin that is not active leaves the revision at 0. Only the dark variant the pack holds
    // is installed; arcs.dark.svg is not made up.
    EXPECT_EQ(post(pack).body, R"({"kind":"appearance","revision":0})");
    EXPECT_TRUE(fs::is_regular_file(skin_dir("mine") / "theme.json"));
    EXPECT_TRUE(fs::is_regular_file(skin_dir("mine") / "patterns" / "flow.dark.svg"));
    EXPECT_FALSE(fs::exists(skin_dir("mine") / "patterns" / "arcs.dark.svg"));
    // The same id a second time is refused with 409.
    Response again = post(pack);
    EXPECT_EQ(again.status, 409);
    EXPECT_EQ(again.body, R"({"error":"已存在"})");
    // A built-in id counts as taken as well.
    EXPECT_EQ(
        post(write_zip({{"theme.json", theme("karvo")}, {"patterns/arcs.svg", std::string(kSvg)}}))
            .status,
        409);
    // Refused imports do not leave staging folders behind either.
    EXPECT_EQ(staging_folders(), 0);
}

TEST_F(SkinRoutes, AFailedImportLeavesNothingBehind) {
    // A folder where a drawing must go makes its write fail after others were written.
    const std::string pack = write_zip({{"theme.json", theme("half", {"arcs", "flow"})},
                                        {"patterns/arcs.svg", std::string(kSvg)},
                                        {"patterns/flow.svg", std::string(kSvg)}});
    // Both the temporary name and the final name of flow.svg are folders, so writing that drawing
    // fails.
    fs::create_directories(skin_dir("half") / "patterns" / "flow.svg.tmp");
    fs::create_directories(skin_dir("half") / "patterns" / "flow.svg");
    std::ofstream(skin_dir("half") / "keep.txt") << "mine";
    Response r = post(pack);
    EXPECT_EQ(r.status, 400);
    // arcs.svg, written before the failure, is removed again, but keep.txt, which was there before
    // the import, stays.
    EXPECT_FALSE(fs::exists(skin_dir("half") / "theme.json"));
    EXPECT_FALSE(fs::exists(skin_dir("half") / "patterns" / "arcs.svg"));
    EXPECT_TRUE(fs::exists(skin_dir("half") / "keep.txt"));
    // theme.json comes last: when it cannot be written, the drawings go again.
    const std::string fresh = write_zip(
        {{"theme.json", theme("gone", {"arcs"})}, {"patterns/arcs.svg", std::string(kSvg)}});
    fs::create_directories(skin_dir("gone") / "theme.json.tmp");
    EXPECT_EQ(post(fresh).status, 400);
    EXPECT_FALSE(fs::exists(skin_dir("gone") / "patterns" / "arcs.svg"));
    EXPECT_FALSE(fs::exists(skin_dir("gone") / "theme.json"));
    EXPECT_EQ(staging_folders(), 0);
}

// Imports at once install every skin, each whole.
TEST_F(SkinRoutes, ImportsAtOnceEachInstallWhole) {
    std::vector<std::future<Response>> answers;
    for (int i = 0; i < 8; ++i) {
        const std::string id = "many-" + std::to_string(i);
        // Each task imports its own id, so all eight must succeed.
        answers.push_back(std::async(std::launch::async, [this, id] {
            return post(
                write_zip({{"theme.json", theme(id)}, {"patterns/arcs.svg", std::string(kSvg)}}));
        }));
    }
    // And one id imported by several at once is installed by one of them only.
    std::vector<std::future<Response>> same;
    for (int i = 0; i < 4; ++i) {
        // Four tasks race to import the same id "same".
        same.push_back(std::async(std::launch::async, [this] {
            return post(write_zip(
                {{"theme.json", theme("same")}, {"patterns/arcs.svg", std::string(kSvg)}}));
        }));
    }
    for (auto& answer : answers) EXPECT_EQ(answer.get().status, 200);
    int installed = 0;
    for (auto& answer : same) {
        const Response r = answer.get();
        installed += r.status == 200;
        if (r.status != 200) {
            EXPECT_EQ(r.body, R"({"error":"已存在"})");
        }
    }
    // Exactly one of the four wins; each of the others gets the already-exists body.
    EXPECT_EQ(installed, 1);
    for (int i = 0; i < 8; ++i) {
        EXPECT_TRUE(
            fs::is_regular_file(skin_dir("many-" + std::to_string(i)) / "patterns" / "arcs.svg"));
    }
    EXPECT_EQ(staging_folders(), 0);
}

TEST_F(SkinRoutes, CopyEditAndDelete) {
    // Unparseable JSON gets its own message.
    EXPECT_EQ(post("not json", "application/json").body, R"({"error":"无效的皮肤请求"})");
    // "{}" and "[]" both fail on the id, before any lookup of the source skin.
    EXPECT_EQ(post("{}", "application/json").body,
              R"({"error":"id 只允许小写字母、数字和连字符"})");
    EXPECT_EQ(post("[]", "application/json").body,
              R"({"error":"id 只允许小写字母、数字和连字符"})");
    EXPECT_EQ(post(R"({"from":"nope","id":"x"})", "application/json").body,
              R"({"error":"皮肤不存在"})");
    // Copying onto an id that already exists is refused like an import.
    EXPECT_EQ(post(R"({"from":"moss","id":"moss"})", "application/json").status, 409);
    EXPECT_EQ(post(R"({"from":"moss","id":"moss-custom"})", "application/json").status, 200);
    const JsonValue list = json(call({"GET", start_page("/skins")}));
    EXPECT_EQ(list.back()["id"], "moss-custom");
    // The copy is listed last, after the built-ins. Its name is the source name plus " copy", and
    // the source's dark images come along with it.
    EXPECT_EQ(list.back()["name"], "Moss copy");
    EXPECT_TRUE(fs::exists(skin_dir("moss-custom") / "patterns" / "arcs.dark.svg"));

    // Edit: keeps the stored patterns, raises the revision though the skin is not active.
    SkinFile edited = default_builtin_skin();
    edited.id = "moss-custom";
    edited.name = "Mine";
    edited.patterns.clear();
    EXPECT_EQ(put("moss", skin_file_text(edited)).body, R"({"error":"id 与路径不一致"})");
    EXPECT_EQ(put("moss-custom", skin_file_text(edited)).body,
              R"({"kind":"appearance","revision":1})");
    edited.id = "absent";
    // PUT does not create a skin that is missing.
    EXPECT_EQ(put("absent", skin_file_text(edited)).body, R"({"error":"皮肤不存在"})");
    EXPECT_FALSE(fs::exists(skin_dir("absent")));

    // Delete: the active skin falls back by rank, the mode stays.
    ASSERT_EQ(call({"PUT", start_page("/appearance"), R"({"skin_id":"moss-custom","mode":"dark"})"})
                  .status,
              200);
    EXPECT_EQ(remove("Moss").body, R"({"error":"id 只允许小写字母、数字和连字符"})");
    EXPECT_EQ(remove("nope").body, R"({"error":"皮肤不存在"})");
    // Revision 3: the PUT to /appearance raised it to 2, and deleting the active skin raised it to
    // 3. The skin falls back to karvo, rank 0, while the mode stays dark.
    EXPECT_EQ(remove("moss-custom").body, R"({"kind":"appearance","revision":3})");
    const JsonValue look = json(call({"GET", start_page("/appearance")}));
    EXPECT_EQ(look["skin_id"], "karvo");
    EXPECT_EQ(look["mode"], "dark");
    // Deleting moss, which is not active, leaves the revision at 3.
    EXPECT_EQ(remove("moss").body, R"({"kind":"appearance","revision":3})");
}

TEST_F(SkinRoutes, SampleArchiveIsStableAndItsPacksImport) {
    Response first = call({"GET", start_page("/sample.zip"), "", ""});
    ASSERT_EQ(first.status, 200);
    EXPECT_EQ(first.header("content-type"), "application/zip");
    EXPECT_EQ(first.header("content-disposition"), "attachment; filename=\"karvo-sample.zip\"");
    // Two requests return identical bytes.
    EXPECT_EQ(first.body, call({"GET", start_page("/sample.zip"), "", ""}).body);

    auto outer = core::zip::ZipArchive::open(first.body);
    ASSERT_TRUE(outer);
    ASSERT_EQ(outer->size(), 3u);
    std::vector<std::string> names;
    std::vector<std::string> data;
    for (std::size_t i = 0; i < 3; ++i) {
        auto entry = outer->entry(i);
        ASSERT_TRUE(entry);
        names.push_back(entry->name);
        // Each entry is read with a limit of 1 << 24, which is 16'777'216 bytes.
        data.push_back(outer->read(*entry, 1 << 24).value());
    }
    EXPECT_EQ(names, (std::vector<std::string>{"README.txt", "karvo-theme-sample.zip",
                                               "karvo-locale-sample.zip"}));
    EXPECT_TRUE(data[0].starts_with("KARVO samples\n\n"));

    auto theme_pack = core::zip::ZipArchive::open(data[1]);
    ASSERT_TRUE(theme_pack);
    std::vector<std::string> theme_names;
    for (std::size_t i = 0; i < theme_pack->size(); ++i) {
        theme_names.push_back(theme_pack->entry(i)->name);
    }
    EXPECT_EQ(theme_names,
              (std::vector<std::string>{"theme.json", "patterns/arcs.svg", "patterns/arcs.dark.svg",
                                        "patterns/ellipses.svg"}));
    const std::string theme_json = theme_pack->read(*theme_pack->entry(0), 1 << 20).value();
    // The sample's theme.json has no trailing newline, unlike files written by write_skin_file.
    EXPECT_NE(theme_json.back(), '\n');

    EXPECT_EQ(call({"POST", start_page("/skins"), data[1], "application/zip"}).status, 200);
    EXPECT_TRUE(fs::exists(skin_dir("sample") / "patterns" / "arcs.dark.svg"));
    // The sample has no dark variant for ellipses, so none is installed.
    EXPECT_FALSE(fs::exists(skin_dir("sample") / "patterns" / "ellipses.dark.svg"));
    // The id "sample" now exists, so a second import is refused.
    EXPECT_EQ(call({"POST", start_page("/skins"), data[1], "application/zip"}).status, 409);
    EXPECT_EQ(call({"POST", start_page("/locales"), data[2], "application/zip"}).status, 200);
    // The locale pack installs "en-sample", which can then be selected.
    EXPECT_EQ(call({"PUT", start_page("/locale"), R"({"locale_id":"en-sample"})"}).status, 200);
}

}  // namespace
}  // namespace karvo

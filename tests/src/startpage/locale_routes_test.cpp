/*
 * Drives the start page locale routes through StartPageRouteTest and checks extract_locale_pack's
 * archive rules directly. LocaleRoutes wraps GET and PUT /locale, POST /locales for zip imports,
 * DELETE /locales/{id} and the id list, and a test lambda adds PUT /locales/{id}. Calls within one
 * test act on the same data folder, so revisions and chosen ids carry from call to call. Errors
 * come back as a JSON body with an error message, and successes as the kind and the revision.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "core/codecs/zip_writer.hpp"
#include "src/codecs/stored_file_writers.hpp"
#include "src/startpage/locale_library.hpp"
#include "src/startpage/locale_pack.hpp"
#include "tests/src/startpage/declared_size.hpp"
#include "tests/src/startpage/start_page_route_fixture.hpp"

namespace karvo {
namespace {

using core::zip::write_zip;
using testing::declaring;
using testing::start_page;

// Builds a complete pack text under any id by renaming the English built-in, so an import differs
// from en only in id and name.
std::string builtin_locale_text(std::string id) {
    auto locale = builtin_locale("en");
    locale->id = std::move(id);
    locale->name = "Test";
    return locale_file_text(*locale);
}

class LocaleRoutes : public testing::StartPageRouteTest {
  protected:
    Response get_locale(std::optional<std::string> accept = std::nullopt) {
        Call c{"GET", start_page("/locale"), "", ""};
        // The header is sent only when given, so the default call tests the no-header path.
        if (accept) c.headers.push_back({"accept-language", *accept});
        return call(c);
    }
    Response choose(const std::string& body) { return call({"PUT", start_page("/locale"), body}); }
    Response import(std::string archive) {
        return call({"POST", start_page("/locales"), std::move(archive), "application/zip"});
    }
    Response remove(std::string id) {
        return call({"DELETE", start_page("/locales/{id}"), "", "", {{"id", std::move(id)}}});
    }
    std::vector<std::string> listed() {
        std::vector<std::string> ids;
        for (const auto& item : json(call({"GET", start_page("/locales")}))) {
            ids.push_back(item["id"]);
        }
        return ids;
    }
};

TEST_F(LocaleRoutes, ChoiceFollowsTheHeaderUntilSaved) {
    const JsonValue fresh = json(get_locale());
    EXPECT_EQ(fresh["locale_id"], "en");
    EXPECT_EQ(fresh["saved"], false);
    EXPECT_EQ(fresh["revision"], 0);
    // Header weights don't reorder candidates, an underscore tag matches nothing, and a first tag
    // made of non-ASCII bytes sends the answer to en even though zh follows.
    for (const auto& [header, id] :
         std::vector<std::pair<std::string, std::string>>{{"en;q=0.1,zh", "en"},
                                                          {"zh-CN,zh;q=0.9", "zh"},
                                                          {"zh_CN", "en"},
                                                          {"\xe4\xb8\xad\xe6\x96\x87,zh", "en"}}) {
        EXPECT_EQ(json(get_locale(header))["locale_id"], id) << header;
    }
    // The id format is checked before existence, so Zh gets the format error, not the missing-pack
    // one.
    EXPECT_EQ(choose(R"({"locale_id":"Zh"})").body,
              R"({"error":"id 只允许小写字母、数字和连字符"})");
    EXPECT_EQ(choose(R"({"locale_id":"de"})").body, R"({"error":"语言包不存在"})");
    // The subscription is taken before the PUT so that its notice, kind then revision, is waiting
    // in the queue.
    auto notices = state().start_page_tx.subscribe();
    EXPECT_EQ(choose(R"({"locale_id":"zh","x":1})").body, R"({"kind":"locale","revision":1})");
    EXPECT_EQ(notices.try_recv().value(), "locale 1");
    // Once saved, the choice beats the header, and the extra body field x was ignored.
    const JsonValue saved = json(get_locale("en"));
    EXPECT_EQ(saved["locale_id"], "zh");
    EXPECT_EQ(saved["saved"], true);
    EXPECT_EQ(saved["revision"], 1);
}

TEST(LocalePack, ArchiveRules) {
    const std::string good = builtin_locale_text("fr");
    struct Case {
        std::string archive;
        std::string error;  // "" when accepted
    };
    // Eight uniquely named fillers plus locale.json make nine entries, refused for their count
    // alone because the names differ.
    std::vector<core::zip::ZipMember> nine(8, {"x.txt", "x"});
    for (std::size_t i = 0; i < nine.size(); ++i) nine[i].name = "x" + std::to_string(i);
    nine.push_back({"locale.json", good});
    // An archive of 65,537 bytes is refused by size before unzipping; parent, absolute,
    // drive-prefixed, backslashed and NUL-holding names all count as escapes; two locale.json
    // files in different folders still count as duplicates; ./ and a folder entry are accepted;
    // 65,537 unpacked bytes are too large; declaring rewrites the size recorded for locale.json,
    // once below the data and once one byte above it.
    const std::vector<Case> cases = {
        {"not a zip", "不是有效的 zip"},
        {std::string(65'537, 'P'), "主题包超过 64KiB"},
        {write_zip(nine), "包内条目过多"},
        {write_zip({{"locale.json", good}, {"../notes.txt", "x"}}), "包内路径越界"},
        {write_zip({{"/etc/locale.json", good}}), "包内路径越界"},
        {write_zip({{"C:locale.json", good}}), "包内路径越界"},
        {write_zip({{"a\\..\\locale.json", good}}), "包内路径越界"},
        {write_zip({{std::string("a\0/locale.json", 14), good}}), "包内路径越界"},
        {write_zip({{"a/locale.json", good}, {"b/locale.json", good}}), "包内有多份同名文件"},
        {write_zip({{"./locale.json", good}}), ""},
        {write_zip({{"fr/", ""}, {"fr/locale.json", good}}), ""},
        {write_zip({{"readme.txt", "x"}}), "包内没有 locale.json"},
        {write_zip({}), "包内没有 locale.json"},
        {write_zip({{"locale.json", std::string(65'537, ' ')}}), "解压后过大"},
        // Sizes that lie: more data than declared, or less.
        {declaring(write_zip({{"locale.json", std::string(65'536, ' ')}}), "locale.json", 600),
         "无法读取条目"},
        {declaring(write_zip({{"locale.json", good}}), "locale.json",
                   static_cast<std::uint32_t>(good.size() + 1)),
         "无法读取条目"},
    };
    for (const auto& c : cases) {
        auto extracted = extract_locale_pack(c.archive);
        if (c.error.empty()) {
            // An accepted archive yields the locale.json text unchanged.
            EXPECT_EQ(extracted, good);
        } else {
            EXPECT_EQ(extracted.error(), c.error) << c.archive.substr(0, 40);
        }
    }
}

TEST_F(LocaleRoutes, ImportReplaceAndDelete) {
    // An import reports revision 0: adding a pack does not change the choice.
    EXPECT_EQ(import(write_zip({{"fr/locale.json", builtin_locale_text("fr")}})).body,
              R"({"kind":"locale","revision":0})");
    EXPECT_EQ(listed(), (std::vector<std::string>{"en", "fr", "zh"}));
    // zh already exists, so the import is refused with 409.
    EXPECT_EQ(import(write_zip({{"locale.json", builtin_locale_text("zh")}})).status, 409);
    EXPECT_EQ(import(write_zip({{"locale.json", builtin_locale_text("zh")}})).body,
              R"({"error":"已存在"})");
    // The files an import staged are gone, whatever its outcome.
    for (const auto& entry : std::filesystem::directory_iterator(dir.path() / "locales")) {
        EXPECT_FALSE(entry.path().filename().string().starts_with(".")) << entry.path();
    }

    const auto put = [&](std::string id, std::string body) {
        return call({"PUT",
                     start_page("/locales/{id}"),
                     std::move(body),
                     "application/json",
                     {{"id", std::move(id)}}});
    };
    // PUT replaces a pack: the body's id must match the path, and the pack must already exist.
    EXPECT_EQ(put("zh", builtin_locale_text("en")).body, R"({"error":"id 与路径不一致"})");
    EXPECT_EQ(put("de", builtin_locale_text("de")).body, R"({"error":"语言包不存在"})");
    EXPECT_EQ(put("fr", builtin_locale_text("fr")).body, R"({"kind":"locale","revision":0})");

    ASSERT_EQ(choose(R"({"locale_id":"zh"})").status, 200);
    EXPECT_EQ(remove("EN").body, R"({"error":"id 只允许小写字母、数字和连字符"})");
    EXPECT_EQ(remove("de").body, R"({"error":"语言包不存在"})");
    // Removing fr, which is not chosen, reports the current revision 1 unchanged; removing the
    // chosen zh raises it to 2 and moves the choice, so en answers next.
    EXPECT_EQ(remove("fr").body, R"({"kind":"locale","revision":1})");
    EXPECT_EQ(remove("zh").body, R"({"kind":"locale","revision":2})");
    EXPECT_EQ(json(get_locale())["locale_id"], "en");
    // The last remaining pack can't be removed.
    EXPECT_EQ(remove("en").body, R"({"error":"至少留一套语言"})");
    EXPECT_FALSE(std::filesystem::exists(dir.path() / "locales" / "zh"));
}

TEST_F(LocaleRoutes, DeletingChosenEnMovesToTheFirstOther) {
    ASSERT_EQ(choose(R"({"locale_id":"en"})").status, 200);
    // Removing the chosen en moves the choice to zh and raises the revision from 1 to 2.
    EXPECT_EQ(remove("en").body, R"({"kind":"locale","revision":2})");
    EXPECT_EQ(json(get_locale())["locale_id"], "zh");
}

}  // namespace
}  // namespace karvo

/*
 * Checks the locale library against a temporary data folder: the built-in English and Chinese
 * packs, the folders seeded when an AppearanceStore opens, the choice between a saved locale and
 * an Accept-Language header, the in-memory completion of stored packs, and the search vocabulary
 * built from a pack. Most tests open the store first, because opening writes
 * locales/<id>/locale.json, and later calls read those files and the store's projection_locale
 * row. Steps within a test depend on each other: saved choices, revisions and removed folders
 * carry over to the next call.
 */
#include "src/startpage/locale_library.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "src/startpage/appearance_store.hpp"
#include "src/startpage/locale_keys.hpp"
#include "src/startpage/locale_vocabulary.hpp"
#include "tests/support/temp_dir.hpp"

namespace karvo {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;

// Opens the store on data and hands it back by move; opening is also what seeds the locale folders
// the tests read.
AppearanceStore open_locale_store(const fs::path& data) {
    auto store = AppearanceStore::open(data);
    EXPECT_TRUE(store) << store.error();
    return std::move(*store);
}

using testing::read_all;

// Stores `locale` as locales/<folder>/locale.json.
void store_locale(const TempDir& dir, std::string_view folder, const LocaleFile& locale) {
    // ASSERT_TRUE inside a helper ends only the helper on failure; the calling test goes on.
    ASSERT_TRUE(write_locale_file(dir.path() / "locales" / folder / "locale.json", locale));
}

TEST(BuiltinLocales, BothCoverEveryKeyAndTheSevenKinds) {
    for (const char* id : {"en", "zh"}) {
        const auto locale = builtin_locale(id);
        ASSERT_TRUE(locale) << id << ": " << locale.error();
        // Equal size plus every key present means the map holds exactly LOCALE_KEYS, with no extra
        // keys.
        EXPECT_EQ(locale->strings.size(), LOCALE_KEYS.size()) << id;
        for (const auto key : LOCALE_KEYS) {
            EXPECT_TRUE(locale->strings.contains(std::string(key))) << id << " " << key;
        }
        EXPECT_EQ(locale->queries.size(), 7u);
    }
    const auto en = *builtin_locale("en");
    const auto zh = *builtin_locale("zh");
    EXPECT_EQ(en.name, "English");
    EXPECT_EQ(zh.name, "中文");
    // Keys whose text differs between the two packs, so swapping or mixing the packs would fail
    // here.
    const std::pair<const char*, std::pair<const char*, const char*>> telling[] = {
        {"group.storage", {"Storage", "存储"}},
        {"group.development", {"Development", "开发"}},
        {"group.network", {"Network", "网络"}},
        {"group.home", {"Home", "家庭"}},
        {"kind.printing", {"Printing", "打印"}},
        {"kind.camera", {"Camera", "摄像头"}},
        {"mode.system", {"System", "跟随系统"}},
        {"appearance.language", {"Language", "语言"}},
        {"launchpad.conflict",
         {"The start page was changed elsewhere and has been reloaded",
          "启动台已经在别处改过，已重新载入"}},
    };
    for (const auto& [key, texts] : telling) {
        EXPECT_EQ(en.strings.at(key), texts.first) << key;
        EXPECT_EQ(zh.strings.at(key), texts.second) << key;
    }
    EXPECT_EQ(zh.queries.at("remote-shell"), nlohmann::json({"终端", "远程终端", "SSH"}));
    EXPECT_EQ(en.queries.at("remote-desktop"), nlohmann::json({"remote desktop", "vnc"}));
}

TEST(LocaleLibrary, FirstStartAndRestarts) {
    const TempDir dir;
    {
        AppearanceStore store = open_locale_store(dir.path());
        // A seeded file is the pack's JSON text followed by one newline.
        EXPECT_EQ(read_all(dir.path() / "locales/zh/locale.json"),
                  write_locale_json(*builtin_locale("zh")) + "\n");
        EXPECT_EQ(locale_summaries(store),
                  JsonValue::parse(R"([{"id":"en","name":"English"},{"id":"zh","name":"中文"}])"));
    }
    // Removing one pack's folder is not undone by the next open; only a missing locales folder,
    // below, brings both packs back.
    fs::remove_all(dir.path() / "locales/en");
    {
        AppearanceStore store = open_locale_store(dir.path());
        EXPECT_FALSE(fs::exists(dir.path() / "locales/en"));
        // English still answers, from the built-in text.
        EXPECT_EQ(load_locale(store, std::nullopt).id, "en");
    }
    fs::remove_all(dir.path() / "locales");
    open_locale_store(dir.path());
    EXPECT_TRUE(fs::exists(dir.path() / "locales/en/locale.json"));
    EXPECT_TRUE(fs::exists(dir.path() / "locales/zh/locale.json"));
}

TEST(LocaleLibrary, AcceptLanguageDecidesWithoutAChoice) {
    const TempDir dir;
    AppearanceStore store = open_locale_store(dir.path());
    // In the first header fr has no pack, so zh comes next; weights don't reorder, so en;q=0.1,zh
    // still gives en; tags match without regard to case (ZH-tw); zh_CN gives en because the
    // underscore is not taken as a separator; blank, wildcard-only and missing headers give en.
    const std::pair<std::optional<std::string_view>, std::string_view> cases[] = {
        {"fr-CH, fr;q=0.9, zh-CN;q=0.8, *;q=0.5", "zh"},
        {"ZH-tw", "zh"},
        {"  ", "en"},
        {"*", "en"},
        {std::nullopt, "en"},
        {"en;q=0.1,zh", "en"},
        {"zh-CN,zh;q=0.9", "zh"},
        {"zh_CN", "en"},
    };
    for (const auto& [header, id] : cases) {
        EXPECT_EQ(load_locale(store, header).id, id) << header.value_or("(none)");
    }
    // Candidates lose their region and weight and keep first-seen order, so fr-CH and fr give fr
    // once; the wildcard gives no candidate.
    EXPECT_EQ(accept_language_candidates("fr-CH, fr;q=0.9, zh-CN;q=0.8, *;q=0.5"),
              (std::vector<std::string>{"fr", "zh"}));

    // No row exists until a choice is written.
    EXPECT_FALSE(read_locale_row(store));
    const auto chosen = write_locale_choice(store, "zh");
    ASSERT_TRUE(chosen) << chosen.error();
    EXPECT_EQ(chosen->kind, "locale");
    EXPECT_EQ(chosen->revision, 1u);
    // Each write raises the revision by one, even when the id is unchanged.
    EXPECT_EQ(write_locale_choice(store, "zh")->revision, 2u);
    // A saved choice outranks the header.
    EXPECT_EQ(load_locale(store, "en-US").id, "zh");
    EXPECT_EQ(write_locale_choice(store, "fr").error(), "语言包不存在");
    // The refused write left the revision at 2.
    EXPECT_EQ(read_locale_row(store)->revision, 2u);

    // A chosen locale that stops loading is passed over; the row stays.
    fs::remove_all(dir.path() / "locales/zh");
    // The saved zh no longer loads, so the header decides and en-US gives en.
    EXPECT_EQ(load_locale(store, "en-US").id, "en");
    EXPECT_EQ(read_locale_row(store)->locale_id, "zh");

    ASSERT_TRUE(store.connection.exec(
        "UPDATE projection_locale SET revision = -5 WHERE projection = 'start-page'"));
    // A negative stored revision reads as 0, so the next write counts from 1.
    EXPECT_EQ(read_locale_row(store)->revision, 0u);
    EXPECT_EQ(write_locale_choice(store, "en")->revision, 1u);
    ASSERT_TRUE(store.connection.exec(
        "UPDATE projection_locale SET locale_id = X'07' WHERE projection = 'start-page'"));
    // A blob locale_id makes the row unreadable, and reading returns nothing.
    EXPECT_FALSE(read_locale_row(store));
}

TEST(LocaleLibrary, StoredBuiltInsAreCompletedInMemoryOnly) {
    const TempDir dir;
    AppearanceStore store = open_locale_store(dir.path());
    auto en = *builtin_locale("en");
    en.strings.erase("search.filters");
    store_locale(dir, "en", en);
    const std::string stored_en = read_all(dir.path() / "locales/en/locale.json");
    const auto loaded = load_locale_pack(store, "en");
    ASSERT_TRUE(loaded) << loaded.error();
    // The built-in en fills the missing string in the loaded copy, while the file on disk keeps
    // its gap.
    EXPECT_EQ(loaded->strings.at("search.filters"), "Filters");
    EXPECT_EQ(read_all(dir.path() / "locales/en/locale.json"), stored_en);

    auto fr = en;
    fr.id = "fr";
    store_locale(dir, "fr", fr);
    // Only built-in ids are completed; fr with the same gap is refused, and load_locale falls back
    // to en.
    EXPECT_EQ(load_locale_pack(store, "fr").error(), "缺少文案 search.filters");
    EXPECT_EQ(load_locale(store, "fr").id, "en");

    auto zh = *builtin_locale("zh");
    zh.queries["remote-shell"] = nlohmann::json({"ssh", "终端"});
    zh.queries.erase("media-access");
    store_locale(dir, "zh", zh);
    const auto completed = load_locale_pack(store, "zh");
    ASSERT_TRUE(completed);
    // Query lists put the stored words first, then the built-in words not already present; the
    // match is exact, so ssh and SSH both stay, and a missing kind takes the whole built-in list.
    EXPECT_EQ(completed->queries.at("remote-shell"),
              nlohmann::json({"ssh", "终端", "远程终端", "SSH"}));
    EXPECT_EQ(completed->queries.at("media-access"), nlohmann::json({"媒体", "媒体库"}));

    auto de = fr;
    de.strings = builtin_locale("en")->strings;
    store_locale(dir, "de", de);
    EXPECT_EQ(load_locale_pack(store, "de").error(), "语言 id 与目录不一致");
    EXPECT_EQ(load_locale_pack(store, "DE").error(), "id 只允许小写字母、数字和连字符");
    // fr (missing a string) and de (id not matching its folder) are left out, leaving en and zh.
    const auto list = locale_summaries(store);
    EXPECT_EQ(list.size(), 2u) << list.dump();
}

TEST(LocaleVocabulary, WordsFollowTheLocale) {
    const auto zh = locale_vocabulary(*builtin_locale("zh"));
    std::vector<std::string> groups;
    for (const auto& [word, group] : zh.group_words()) groups.push_back(word);
    // Group words come from the group.* strings, in this order.
    EXPECT_EQ(groups, (std::vector<std::string>{"存储", "开发", "网络", "家庭"}));
    bool ssh = false;
    bool terminal = false;
    for (const auto& [word, kind] : zh.kind_words()) {
        ssh = ssh || (word == "ssh" && kind == core::CapabilityKind::RemoteShell);
        terminal = terminal || (word == "终端" && kind == core::CapabilityKind::RemoteShell);
    }
    EXPECT_TRUE(ssh);
    EXPECT_TRUE(terminal);

    const auto en = locale_vocabulary(*builtin_locale("en"));
    EXPECT_EQ(en.kind_words().size(), 17u);
    EXPECT_EQ(en.group_words().front().first, "storage");

    // Words are trimmed and lowercased, the number 3 adds nothing, and the printing entry yields
    // no kind word; only group.home gives a group word.
    LocaleFile odd{"xx", "X", {{"group.home", "  Zuhause "}}, {}};
    odd.queries["remote-shell"] = nlohmann::json({" SSH ", 3});
    odd.queries["printing"] = nlohmann::json({"print"});
    const auto words = locale_vocabulary(odd);
    ASSERT_EQ(words.kind_words().size(), 1u);
    EXPECT_EQ(words.kind_words()[0].first, "ssh");
    ASSERT_EQ(words.group_words().size(), 1u);
    EXPECT_EQ(words.group_words()[0].first, "zuhause");
}

}  // namespace
}  // namespace karvo

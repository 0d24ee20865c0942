/*
 * Checks locale packs. parse_locale_file validates a JSON pack of id, name, strings and queries,
 * and write_locale_json and write_locale_file write it back. The key tables decide which string
 * keys and query kinds are known. locale_text builds a pack from its parts, and its defaults make
 * a valid pack, so each case changes only the part under test.
 */
#include "src/startpage/locale_file.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "src/startpage/locale_keys.hpp"
#include "src/startpage/pack_id.hpp"
#include "tests/support/temp_dir.hpp"

namespace karvo {
namespace {

// Each argument is spliced in as raw JSON, so a string value must carry its own quotes.
std::string locale_text(std::string_view strings, std::string_view queries = "{}",
                        std::string_view name = "\"Français\"", std::string_view id = "\"fr\"") {
    return "{\"id\":" + std::string(id) + ",\"name\":" + std::string(name) +
           ",\"strings\":" + std::string(strings) + ",\"queries\":" + std::string(queries) + "}";
}

// Most cases expect an exact message. For the generic invalid-pack prefix, only the start of the
// message is compared. The cases fix the order of checks: the id is checked before the name, every
// string key before any value, and unknown keys in byte order. Retired keys are accepted whatever
// their value, and a query kind such as printing is refused.
TEST(LocaleFile, EveryMessage) {
    struct Case {
        std::string label;
        std::string text;
        std::string error;  // empty: parses
    };
    const std::string long_name = "\"" + std::string(500, 'n') + "\"";
    const Case cases[] = {
        {"bare", locale_text("{}"), ""},
        {"no queries", R"({"id":"fr","name":"F","strings":{}})", "语言包无效: "},
        {"extra key", R"({"id":"fr","name":"F","strings":{},"queries":{},"x":1})", "语言包无效: "},
        {"repeated key", R"({"id":"fr","name":"F","name":"G","strings":{},"queries":{}})",
         "语言包无效: "},
        {"strings a list", locale_text("[]"), "语言包无效: "},
        {"trailing", locale_text("{}") + "x", "语言包无效: "},
        {"id upper", locale_text(R"({"zzz":" "})", "{}", "\" \"", "\"EN\""),
         std::string(kPackIdMessage)},
        {"blank name", locale_text("{}", "{}", "\" \""), "语言名称无效"},
        {"long name", locale_text("{}", "{}", long_name), ""},
        {"unknown key by byte order", locale_text(R"({"zzz.unknown":"a","search.filter":"b"})"),
         "未知文案 search.filter"},
        {"keys before values", locale_text(R"({"recent":" ","zzz":"a"})"), "未知文案 zzz"},
        {"blank value", locale_text(R"({"recent":"   "})"), "文案 recent 无效"},
        {"number value", locale_text(R"({"empty":"x","recent":5})"), "文案 recent 无效"},
        {"retired keys", locale_text(R"({"search.lead":" ","candidates.scope.on":1,"recent":"R"})"),
         ""},
        {"printing", locale_text("{}", R"({"printing":["p"]})"), "未知查询种类 printing"},
        {"unknown empty", locale_text("{}", R"({"unknown":[]})"), ""},
        {"blank word", locale_text("{}", R"({"remote-shell":["ssh"," "]})"),
         "查询词无效 remote-shell"},
        {"word not a list", locale_text("{}", R"({"remote-shell":"ssh"})"),
         "查询词无效 remote-shell"},
        {"word a number", locale_text("{}", R"({"remote-shell":[1]})"), "查询词无效 remote-shell"},
    };
    for (const Case& c : cases) {
        const auto parsed = parse_locale_file(c.text);
        if (c.error.empty()) {
            EXPECT_TRUE(parsed) << c.label << ": " << parsed.error();
        } else if (c.error == "语言包无效: ") {
            ASSERT_FALSE(parsed) << c.label;
            EXPECT_TRUE(parsed.error().starts_with(c.error)) << c.label << ": " << parsed.error();
        } else {
            ASSERT_FALSE(parsed) << c.label;
            EXPECT_EQ(parsed.error(), c.error) << c.label;
        }
    }
    // A missing member is named in the error text.
    const auto missing = parse_locale_file(R"({"id":"fr","name":"F","strings":{}})");
    EXPECT_NE(missing.error().find("queries"), std::string::npos) << missing.error();
}

// Retired keys pass the parse but are dropped, leaving one string. The written JSON uses two-space
// indentation with members in id, name, strings, queries order.
TEST(LocaleFile, RetiredKeysNeverReachTheWrittenFile) {
    const auto parsed = parse_locale_file(
        locale_text(R"({"search.lead":"x","candidates.scope.on":"y","recent":"Récent"})",
                    R"({"remote-shell":["ssh","Terminal"]})"));
    ASSERT_TRUE(parsed) << parsed.error();
    EXPECT_EQ(parsed->strings.size(), 1u);
    const std::string written = write_locale_json(*parsed);
    EXPECT_EQ(written.find("search.lead"), std::string::npos);
    EXPECT_EQ(written, R"({
  "id": "fr",
  "name": "Français",
  "strings": {
    "recent": "Récent"
  },
  "queries": {
    "remote-shell": [
      "ssh",
      "Terminal"
    ]
  }
})");
}

// The write creates the missing locales/fr folders and adds a newline after write_locale_json's
// text, and the file parses back to an equal pack. A bare relative file name is refused with the
// path message.
TEST(LocaleFile, WriteCreatesTheFolderAndReadsBack) {
    const testing::TempDir dir;
    const auto parsed = parse_locale_file(locale_text(R"({"recent":"R","empty":"E"})"));
    ASSERT_TRUE(parsed);
    const auto target = dir.path() / "locales/fr/locale.json";
    ASSERT_TRUE(write_locale_file(target, *parsed));
    std::ifstream file(target, std::ios::binary);
    std::ostringstream text;
    text << file.rdbuf();
    EXPECT_EQ(text.str(), write_locale_json(*parsed) + "\n");
    EXPECT_EQ(parse_locale_file(text.str()), parsed);
    EXPECT_EQ(write_locale_file("locale.json", *parsed).error(), "路径无效");
    EXPECT_EQ(entry_read_error_text(), "无法读取条目");
}

// Pins the first, last and 219th entries of LOCALE_KEYS, so reordering the table is noticed.
// search.lead is a retired key, not a current one.
TEST(LocaleFile, KeyTables) {
    EXPECT_EQ(LOCALE_KEYS.front(), "search.filters");
    EXPECT_EQ(LOCALE_KEYS.back(), "appearance.new-id");
    EXPECT_EQ(LOCALE_KEYS[218], "kind.bookmark");
    EXPECT_TRUE(is_locale_key("group.home"));
    EXPECT_FALSE(is_locale_key("search.lead"));
    EXPECT_TRUE(is_retired_locale_key("search.lead"));
    EXPECT_FALSE(is_locale_query_kind("printing"));
}

}  // namespace
}  // namespace karvo

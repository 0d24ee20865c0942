/*
 * Tests parse_skin_file, write_skin_json, write_skin_file and validate_pack_id. SkinText assembles
 * skin JSON from raw field fragments, so each table case swaps one fragment for bad input and
 * checks the exact message that results. For the generic "皮肤无效: " message only the prefix is
 * checked, plus the presence of some detail after it. Other tests check that the written form
 * parses back equal, that file writes go through a ".tmp" file beside the target, and which pack
 * ids pass.
 */
#include "src/startpage/skin_file.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <vector>

#include "src/startpage/pack_id.hpp"
#include "tests/support/temp_dir.hpp"

namespace karvo {
namespace {

namespace fs = std::filesystem;

// Builds the seven token keys in a fixed order. Only bg (the first) and danger (the last) vary, so
// a case can place a bad colour at either end of the object.
std::string tokens_json(std::string_view bg = "#000000", std::string_view danger = "#ffffff") {
    return R"({"bg":")" + std::string(bg) +
           R"(","bg_raise":"#111111","fg":"#222222","fg_muted":"#333333","accent":"#444444",)"
           R"("line":"#555555","danger":")" +
           std::string(danger) + R"("})";
}

// extra is pasted raw inside the object before the closing brace, so it must begin with a comma,
// as in R"(,"grain":2)".
std::string pattern_json(std::string_view id, std::string_view extra = "") {
    return R"({"id":")" + std::string(id) + R"(","name":{"en":"P"})" + std::string(extra) + "}";
}

// Each field holds raw JSON text rather than a value. This lets a case put a number where a string
// belongs, or supply its own quotes through json_quote.
struct SkinText {
    std::string id = "\"sea\"";
    std::string name = "\"Sea\"";
    std::string density = "\"comfortable\"";
    std::string light = tokens_json();
    std::string dark = tokens_json();
    std::string patterns;  // the whole list, or empty for no key
    // Pasted raw before the final brace; cases use it for trailing keys or broken syntax.
    std::string tail;

    std::string text() const {
        std::string out = "{\"id\":" + id + ",\"name\":" + name + ",\"density\":" + density +
                          ",\"light\":" + light + ",\"dark\":" + dark;
        if (!patterns.empty()) out += ",\"patterns\":" + patterns;
        return out + tail + "}";
    }
};

// Gives count patterns with ids p0, p1 and so on; list_of(2) yields two objects, with ids "p0" and
// "p1".
std::string list_of(int count) {
    std::string out = "[";
    for (int i = 0; i < count; ++i) {
        if (i > 0) out += ",";
        out += pattern_json("p" + std::to_string(i));
    }
    return out + "]";
}

// Adds quotes without escaping anything, so the text must already be valid inside a JSON string.
std::string json_quote(std::string_view text) {
    return "\"" + std::string(text) + "\"";
}

std::string repeat_text(std::string_view piece, int times) {
    std::string out;
    for (int i = 0; i < times; ++i) out += piece;
    return out;
}

TEST(SkinFile, EveryMessage) {
    struct Case {
        std::string label;
        SkinText skin;
        std::string error;  // empty: parses; a prefix when it ends in ": "
    };
    // Starts from the valid default and applies one change, so each case differs from "plain" by
    // exactly that change.
    auto with = [](auto change) {
        SkinText s;
        change(s);
        return s;
    };
    // The skin name is capped at 80 and measured in characters: 80 "海" pass although they take 240
    // bytes, while 81 letters fail. 80 letters wrapped in blanks fail, and so does an all-blank
    // name. The 25-pattern case puts a bad id in front, yet the count message wins, so the count
    // is checked before any pattern id. Colours take upper or lower case hex.
    const Case cases[] = {
        {"plain", {}, ""},
        {"not json", with([](SkinText& s) { s.tail = ",,"; }), "皮肤无效: "},
        {"extra top key", with([](SkinText& s) { s.tail = R"(,"author":"x")"; }), "皮肤无效: "},
        {"repeated top key", with([](SkinText& s) { s.tail = R"(,"name":"Again")"; }),
         "皮肤无效: "},
        {"extra token key",
         with([](SkinText& s) { s.light = tokens_json().insert(1, R"("shadow":"#000000",)"); }),
         "皮肤无效: "},
        {"repeated token key",
         with([](SkinText& s) { s.dark = tokens_json().insert(1, R"("bg":"#000000",)"); }),
         "皮肤无效: "},
        {"extra pattern key",
         with([](SkinText& s) { s.patterns = "[" + pattern_json("a", R"(,"x":1)") + "]"; }),
         "皮肤无效: "},
        {"repeated pattern key",
         with([](SkinText& s) { s.patterns = "[" + pattern_json("a", R"(,"id":"b")") + "]"; }),
         "皮肤无效: "},
        {"missing token", with([](SkinText& s) { s.light = R"({"bg":"#000000"})"; }), "皮肤无效: "},
        {"density", with([](SkinText& s) { s.density = json_quote("cosy"); }), "皮肤无效: "},
        {"id type", with([](SkinText& s) { s.id = "1"; }), "皮肤无效: "},
        {"id rule", with([](SkinText& s) { s.id = json_quote("Sea"); }),
         std::string(kPackIdMessage)},
        {"blank name", with([](SkinText& s) { s.name = json_quote("   "); }), "皮肤名称无效"},
        {"80 letters", with([](SkinText& s) { s.name = json_quote(repeat_text("a", 80)); }), ""},
        {"81 letters", with([](SkinText& s) { s.name = json_quote(repeat_text("a", 81)); }),
         "皮肤名称无效"},
        {"80 han", with([](SkinText& s) { s.name = json_quote(repeat_text("海", 80)); }), ""},
        {"80 and blanks",
         with([](SkinText& s) { s.name = json_quote(" " + repeat_text("a", 80) + " "); }),
         "皮肤名称无效"},
        {"upper colour", with([](SkinText& s) { s.light = tokens_json("#ABCDEF"); }), ""},
        {"short colour", with([](SkinText& s) { s.light = tokens_json("#abcde"); }),
         "颜色 #abcde 必须是 #rrggbb"},
        {"long colour", with([](SkinText& s) { s.light = tokens_json("#abcdefg"); }),
         "颜色 #abcdefg 必须是 #rrggbb"},
        {"no hash", with([](SkinText& s) { s.light = tokens_json("abcdef1"); }),
         "颜色 abcdef1 必须是 #rrggbb"},
        {"not hex", with([](SkinText& s) { s.light = tokens_json("#abcdeg"); }),
         "颜色 #abcdeg 必须是 #rrggbb"},
        {"light before dark", with([](SkinText& s) {
             // Light's danger and dark's bg are both bad, and only "#bad" is named, so light is
             // checked before dark and the first fault ends the parse.
             s.light = tokens_json("#000000", "#bad");
             s.dark = tokens_json("#worse");
         }),
         "颜色 #bad 必须是 #rrggbb"},
        {"first token first", with([](SkinText& s) { s.light = tokens_json("#1", "#2"); }),
         "颜色 #1 必须是 #rrggbb"},
        {"24 patterns", with([](SkinText& s) { s.patterns = list_of(24); }), ""},
        {"25 patterns",
         with([](SkinText& s) { s.patterns = list_of(25).insert(1, pattern_json("Bad") + ","); }),
         "图案最多 24 种"},
        {"pattern id", with([](SkinText& s) { s.patterns = "[" + pattern_json("Arcs") + "]"; }),
         "图案 id Arcs: " + std::string(kPackIdMessage)},
        {"pattern repeat", with([](SkinText& s) {
             // Two patterns with the same id are refused as a repeat.
             s.patterns = "[" + pattern_json("arcs") + "," + pattern_json("arcs") + "]";
         }),
         "图案 arcs 重复"},
        {"names empty", with([](SkinText& s) { s.patterns = R"([{"id":"a","name":{}}])"; }),
         "图案 a 的名字无效"},
        {"name key blank",
         with([](SkinText& s) { s.patterns = R"([{"id":"a","name":{" ":"A"}}])"; }),
         "图案 a 的名字无效"},
        {"name blank", with([](SkinText& s) { s.patterns = R"([{"id":"a","name":{"en":"\t"}}])"; }),
         "图案 a 的名字无效"},
        {"name 41", with([](SkinText& s) {
             // "é" takes two bytes in UTF-8; 41 of them fail here while the 40 below pass.
             s.patterns = R"([{"id":"a","name":{"en":")" + repeat_text("é", 41) + "\"}}]";
         }),
         "图案 a 的名字无效"},
        {"name 40", with([](SkinText& s) {
             // Grain is accepted from 0 to 4 inclusive, as a fraction, or as null; -0.1 and 4.01
             // fall outside.
             s.patterns = R"([{"id":"a","name":{"en":")" + repeat_text("é", 40) + "\"}}]";
         }),
         ""},
        {"grain 0",
         with([](SkinText& s) { s.patterns = "[" + pattern_json("a", R"(,"grain":0)") + "]"; }),
         ""},
        {"grain 4",
         with([](SkinText& s) { s.patterns = "[" + pattern_json("a", R"(,"grain":4)") + "]"; }),
         ""},
        {"grain 2.5",
         with([](SkinText& s) { s.patterns = "[" + pattern_json("a", R"(,"grain":2.5)") + "]"; }),
         ""},
        {"grain null",
         with([](SkinText& s) { s.patterns = "[" + pattern_json("a", R"(,"grain":null)") + "]"; }),
         ""},
        {"grain -0.1",
         with([](SkinText& s) { s.patterns = "[" + pattern_json("a", R"(,"grain":-0.1)") + "]"; }),
         "图案 a 的 grain 应在 0–4 之间"},
        {"grain 4.01",
         with([](SkinText& s) { s.patterns = "[" + pattern_json("a", R"(,"grain":4.01)") + "]"; }),
         "图案 a 的 grain 应在 0–4 之间"},
    };
    // Three kinds of expectation: an empty error must parse, the generic prefix is matched
    // loosely, and any other message must match exactly.
    for (const Case& c : cases) {
        const auto parsed = parse_skin_file(c.skin.text());
        if (c.error.empty()) {
            EXPECT_TRUE(parsed) << c.label << ": " << parsed.error();
        } else if (c.error.ends_with(": ") && c.error.starts_with("皮肤无效")) {
            ASSERT_FALSE(parsed) << c.label;
            EXPECT_TRUE(parsed.error().starts_with(c.error)) << c.label << ": " << parsed.error();
            EXPECT_GT(parsed.error().size(), c.error.size()) << c.label;
        } else {
            ASSERT_FALSE(parsed) << c.label;
            EXPECT_EQ(parsed.error(), c.error) << c.label;
        }
    }
}

// Accepted ids here use lowercase letters, digits and hyphens, and are 1 to 64 long. A trailing
// hyphen is allowed but a leading one is not. Uppercase, underscore, dot, non-ASCII letters, a
// slash, the empty string and 65 characters are all refused with the one fixed message.
TEST(SkinFile, PackIds) {
    for (const std::string& ok :
         std::vector<std::string>{"a", "9", "a-b", "a-", std::string(64, 'x')}) {
        EXPECT_TRUE(validate_pack_id(ok)) << ok;
    }
    for (const std::string& bad :
         std::vector<std::string>{"", "-a", "A", "a_b", "a.b", "ä", std::string(65, 'x'), "a/b"}) {
        const auto refused = validate_pack_id(bad);
        ASSERT_FALSE(refused) << bad;
        EXPECT_EQ(refused.error(), kPackIdMessage);
    }
}

TEST(SkinFile, WrittenFormReadsBack) {
    SkinText text;
    text.name = json_quote(R"(海 \"q\" \\ \u0001 \n)");
    text.patterns =
        R"([{"id":"b","name":{"zh":"乙","en":"B"},"grain":2},{"id":"a","name":{"en":"A"}}])";
    const auto skin = parse_skin_file(text.text());
    ASSERT_TRUE(skin) << skin.error();
    // Grain 2 in the input becomes 2.0 after parsing and is written as "2.0".
    EXPECT_EQ(skin->patterns[0].grain, 2.0);
    // The name keys of pattern b come out sorted, en before zh, while the patterns keep their file
    // order, b then a.
    const std::string written = write_skin_json(*skin);
    EXPECT_EQ(written, R"({
  "id": "sea",
  "name": "海 \"q\" \\ \u0001 \n",
  "density": "comfortable",
  "light": {
    "bg": "#000000",
    "bg_raise": "#111111",
    "fg": "#222222",
    "fg_muted": "#333333",
    "accent": "#444444",
    "line": "#555555",
    "danger": "#ffffff"
  },
  "dark": {
    "bg": "#000000",
    "bg_raise": "#111111",
    "fg": "#222222",
    "fg_muted": "#333333",
    "accent": "#444444",
    "line": "#555555",
    "danger": "#ffffff"
  },
  "patterns": [
    {
      "id": "b",
      "name": {
        "en": "B",
        "zh": "乙"
      },
      "grain": 2.0
    },
    {
      "id": "a",
      "name": {
        "en": "A"
      }
    }
  ]
})");
    // Parsing the written text gives back an equal skin.
    EXPECT_EQ(parse_skin_file(written), skin);

    SkinText bare;
    const auto plain = parse_skin_file(bare.text());
    ASSERT_TRUE(plain);
    EXPECT_TRUE(plain->patterns.empty());
    // With no patterns the written form has no patterns key at all, matching the input that had
    // none.
    EXPECT_EQ(write_skin_json(*plain).find("patterns"), std::string::npos);
}

using testing::read_all;

TEST(SkinFile, WriteCreatesTheFolderAndReplacesThroughTheTemporaryFile) {
    const testing::TempDir dir;
    const auto skin = parse_skin_file(SkinText{}.text());
    ASSERT_TRUE(skin);
    const fs::path target = dir.path() / "themes/sea/theme.json";
    // A stale file at the target path plus ".tmp" does not block the write and is gone afterwards.
    dir.write("themes/sea/theme.json.tmp", "left over from a failed write");
    ASSERT_TRUE(write_skin_file(target, *skin));
    // The file holds the written form followed by one newline.
    EXPECT_EQ(read_all(target), write_skin_json(*skin) + "\n");
    EXPECT_FALSE(fs::exists(dir.path() / "themes/sea/theme.json.tmp"));

    // A bare file name and an empty path are refused with the same message.
    EXPECT_EQ(write_skin_file("theme.json", *skin).error(), "路径无效");
    EXPECT_EQ(write_skin_file("", *skin).error(), "路径无效");
    // A folder where the target should be: the rename fails and names the system error.
    fs::create_directories(dir.path() / "themes/taken/theme.json/x");
    const auto failed = write_skin_file(dir.path() / "themes/taken/theme.json", *skin);
    ASSERT_FALSE(failed);
    EXPECT_NE(failed.error().find("os error"), std::string::npos) << failed.error();
    // The folder in the way survives the failed write.
    EXPECT_TRUE(fs::is_directory(dir.path() / "themes/taken/theme.json"));
}

}  // namespace
}  // namespace karvo

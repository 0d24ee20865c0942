/*
 * Tests the writers that turn stored files into JSON text. Each writer's output is either matched
 * against exact text or fragments, or passed to the matching core deserializer and compared with
 * the input. Writer and reader therefore have to agree field for field on reach records, tips,
 * background settings, skins, locales and candidate settings.
 */
#include "src/codecs/stored_file_writers.hpp"

#include <gtest/gtest.h>

namespace karvo {

TEST(StoredFileWriters, ReachFileFormAndRoundTrip) {
    core::ReachFile file;
    // A degraded record with a half-second timestamp. The expected text shows the fraction as
    // ".500" and an unset last success as null.
    file.records["7|http|80"] = {core::Reachability::Degraded,
                                 core::Timestamp{1714521600, 500000000},
                                 std::nullopt,
                                 3,
                                 "10.0.0.7:80",
                                 "timeout"};
    // A default record writes reachability "unknown", null times and error, zero failures and an
    // empty target. It comes first in the text because "1|ssh|22" orders before "7|http|80".
    file.records["1|ssh|22"] = {};
    const std::string text = reach_file_text(file);
    EXPECT_EQ(text, R"({
  "records": {
    "1|ssh|22": {
      "reachability": "unknown",
      "last_probe_at": null,
      "last_success_at": null,
      "failures": 0,
      "target": "",
      "error": null
    },
    "7|http|80": {
      "reachability": "degraded",
      "last_probe_at": "2024-05-01T00:00:00.500Z",
      "last_success_at": null,
      "failures": 3,
      "target": "10.0.0.7:80",
      "error": "timeout"
    }
  }
})");
    EXPECT_EQ(core::deserialize_reach_file(text), file);
    // An empty file still writes the records key, with an empty object.
    EXPECT_EQ(reach_file_text({}), "{\n  \"records\": {}\n}");
}

TEST(StoredFileWriters, EveryRecordReadsBack) {
    core::TipsState tips;
    // Given as b then a, the text lists them as a then b. With no first run time the key is left
    // out entirely.
    tips.dismissed = {"b", "a"};
    EXPECT_EQ(tips_file_text(tips), "{\n  \"dismissed\": [\n    \"a\",\n    \"b\"\n  ]\n}");
    EXPECT_EQ(core::deserialize_tips_file(tips_file_text(tips)), tips);
    // Once first_run_at is set it must also read back equal.
    tips.first_run_at = core::Timestamp{1700000000, 0};
    EXPECT_EQ(core::deserialize_tips_file(tips_file_text(tips)), tips);

    core::BackgroundSettings background;
    EXPECT_EQ(background_settings_text(background), R"({
  "revision": 0,
  "kind": "none",
  "pattern": "arcs",
  "strength": 100,
  "image": null
})");
    background.image = core::Image{"image/png", "ab12", 640, std::nullopt};
    // The largest 64-bit revision has to round-trip exactly, so the revision cannot pass through a
    // floating-point number on either side.
    background.revision = UINT64_MAX;
    EXPECT_EQ(core::deserialize_background_settings(background_settings_text(background)),
              background);

    const core::Tokens tokens{"#000000", "#111111", "#ffffff", "#cccccc",
                              "#ff0000", "#222222", "#ee0000"};
    core::SkinFile skin{"moss", "Moss", core::Density::Compact, tokens, tokens, {}};
    // With no patterns the key is omitted, not written as an empty array.
    EXPECT_EQ(skin_file_text(skin).find("patterns"), std::string::npos);
    EXPECT_EQ(core::deserialize_skin_file(skin_file_text(skin)), skin);
    skin.patterns = {{"arcs", {{"en", "Arcs"}, {"zh", "弧"}}, 1.0}, {"flow", {}, std::nullopt}};
    const std::string skin_text = skin_file_text(skin);
    // A grain of 1.0 is written with its decimal point rather than as 1. The next check pins the
    // key order (density, then light) and the two-space indentation.
    EXPECT_NE(skin_text.find("\"grain\": 1.0\n"), std::string::npos) << skin_text;
    EXPECT_NE(skin_text.find("\"density\": \"compact\",\n  \"light\": {\n    \"bg\": "),
              std::string::npos)
        << skin_text;
    EXPECT_EQ(core::deserialize_skin_file(skin_text), skin);

    core::LocaleFile locale{"zh",
                            "中文",
                            {{"title", "启动页"}, {"b", nlohmann::json::array()}},
                            {{"web", {"网页", "站点"}}}};
    EXPECT_EQ(core::deserialize_locale_file(locale_file_text(locale)), locale);

    // Candidate settings are written compact on one line. Ports keep their order and their
    // duplicate 22. A default sweep writes disabled, "00:00" and null ranges, with no list key.
    core::CandidateSettings settings{true, {22, 80, 22}, {}};
    EXPECT_EQ(candidate_settings_text(settings),
              R"({"enabled":true,"ports":[22,80,22],"sweep":{"enabled":false,"at":"00:00",)"
              R"("ranges":null}})");
    // An empty list is set so the round trip shows that an empty list is kept apart from an absent
    // one.
    settings.sweep.list = std::vector<std::string>{};
    settings.sweep.ranges = std::vector<std::string>{"10.0.0.0/24"};
    EXPECT_EQ(core::deserialize_candidate_settings(candidate_settings_text(settings)), settings);
}

}  // namespace karvo

/*
 * Tests the tips routes over an app state holding a candidates store and in-memory tips state.
 * visible_tips lists the discover tip for three days after the first run, while candidate probing
 * reads as off. dismiss_tip records a dismissal in memory, saves it to tips.json, and answers with
 * the tips still visible. The fixture's candidate_settings table holds the settings that
 * visible_tips reads.
 */
#include "src/tips/tips_routes.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <nlohmann/json.hpp>

#include "src/candidates/candidates_state.hpp"
#include "src/tips/visible_tips.hpp"
#include "tests/support/temp_dir.hpp"

namespace karvo {
namespace {

using nlohmann::json;

// 2024-03-05T07:08:09Z
constexpr core::Timestamp kFirstRun{1709622489, 0};

class Tips : public ::testing::Test {
  protected:
    void SetUp() override {
        auto connection = open_app_connection(dir.path() / "karvo.db");
        ASSERT_TRUE(connection.has_value());
        ASSERT_TRUE(
            connection->exec("CREATE TABLE candidate_settings (key TEXT PRIMARY KEY, "
                             "value TEXT NOT NULL)"));
        state.candidates_state = std::make_shared<CandidatesState>(std::move(*connection));
        TipsState tips;
        tips.first_run_at = kFirstRun;
        tips.path = dir.path() / "tips.json";
        // tips.path points at a file not yet written, so each test can check whether a save
        // happened.
        state.tips_state = std::make_shared<Locked<TipsState>>(std::move(tips));
    }

    // Inserts or replaces the single settings row, so cases can run one after another.
    void store_settings(std::string_view value) {
        auto& db = *state.candidates_state;
        ASSERT_TRUE(db.connection.execute(
            "INSERT INTO candidate_settings (key, value) VALUES ('settings', ?1) "
            "ON CONFLICT(key) DO UPDATE SET value = excluded.value",
            std::string(value)));
    }

    std::string file() const {
        std::ifstream in(dir.path() / "tips.json");
        return std::string(std::istreambuf_iterator<char>(in), {});
    }

    testing::TempDir dir;
    AppState state;
};

json discover_until(std::string_view until) {
    return json::array({json{{"id", "discover"}, {"until", until}}});
}

TEST_F(Tips, DiscoverShowsForThreeDaysWhileProbingIsOff) {
    // 72 hours after the first run: the tip is shown up to one second before and is gone from this
    // exact moment.
    const core::Timestamp end = kFirstRun.plus_seconds(72 * 3600);
    EXPECT_EQ(visible_tips(state, kFirstRun), discover_until("2024-03-08T07:08:09+00:00"));
    EXPECT_EQ(visible_tips(state, end.plus_seconds(-1)).size(), 1u);
    EXPECT_EQ(visible_tips(state, end), json::array());
    EXPECT_EQ(visible_tips(state, end.plus_seconds(1)), json::array());

    // A fractional first run time carries milliseconds into until, so 120 000 000 ns gives .120.
    state.tips_state->value.first_run_at = core::Timestamp{kFirstRun.seconds, 120'000'000};
    EXPECT_EQ(visible_tips(state, kFirstRun), discover_until("2024-03-08T07:08:09.120+00:00"));
    state.tips_state->value.first_run_at.reset();
    EXPECT_EQ(visible_tips(state, kFirstRun), json::array()) << "no first run, no tip";
}

TEST_F(Tips, TheConditionFollowsTheCandidateSettings) {
    const struct {
        const char* stored;
        bool shown;
    } cases[] = {
        {R"({"enabled":true,"ports":[80]})", false},
        {R"({"enabled":false,"ports":[80]})", true},
        {R"([true,[80,443]])", false},
        {R"({"enabled":true})", true},  // unreadable settings are the defaults
        {R"({"enabled":true,"ports":[80],"extra":1})", true},
        {"not json", true},
    };
    // Probing counts as on only for a settings value read whole, either an object with enabled and
    // ports or the array form. A missing field, an extra field or non-JSON text falls back to the
    // defaults, which show the tip.
    for (const auto& c : cases) {
        store_settings(c.stored);
        EXPECT_EQ(visible_tips(state, kFirstRun).size(), c.shown ? 1u : 0u) << c.stored;
    }
}

TEST_F(Tips, DismissSavesOnlyANewDismissal) {
    // An unknown id answers 404 and writes nothing.
    const Response unknown = dismiss_tip(state, "welcome");
    EXPECT_EQ(unknown.status, 404);
    EXPECT_EQ(unknown.body, R"({"error":"unknown_tip"})");
    EXPECT_FALSE(std::filesystem::exists(dir.path() / "tips.json"));

    const Response first = dismiss_tip(state, "discover");
    EXPECT_EQ(first.status, 200);
    EXPECT_EQ(first.body, R"({"tips":[]})");
    // The file stores the first run time and the dismissed id, and the answer lists no tips, since
    // discover is hidden now.
    EXPECT_EQ(json::parse(file()),
              (json{{"first_run_at", "2024-03-05T07:08:09Z"}, {"dismissed", {"discover"}}}));

    std::filesystem::remove(dir.path() / "tips.json");
    // With the file removed, a repeated dismissal must not recreate it, since the set already
    // holds the id.
    const Response again = dismiss_tip(state, "discover");
    EXPECT_EQ(again.status, 200);
    EXPECT_EQ(again.body, R"({"tips":[]})");
    EXPECT_FALSE(std::filesystem::exists(dir.path() / "tips.json")) << "nothing new to save";
    EXPECT_EQ(visible_tips(state, kFirstRun), json::array());
}

TEST_F(Tips, AFailedSaveAnswers500AndTheTipStaysDismissed) {
    // A directory at the temporary path makes the save fail.
    std::filesystem::create_directory(dir.path() / "tips.json.tmp");
    const Response r = dismiss_tip(state, "discover");
    EXPECT_EQ(r.status, 500);
    const json answer = json::parse(r.body);
    ASSERT_EQ(answer.size(), 1u);
    EXPECT_NE(answer["error"].get<std::string>().find("tips.json.tmp"), std::string::npos)
        << answer;
    // The error names the temporary file, and the dismissal stays in memory although the file was
    // never written.
    EXPECT_EQ(visible_tips(state, kFirstRun), json::array()) << "still dismissed in memory";
}

}  // namespace
}  // namespace karvo

/*
 * Exercises the manual observation routes, recording and retracting, against the fake world actor,
 * checking the replies and the change notices the fake collects. SetUp starts the fake on an empty
 * world and binds both routes, so posts go straight to the bound handlers. recorded() counts only
 * ObservationRecorded notices, which tells a fresh observation apart from a refresh of one already
 * held.
 */
#include "src/api/manual/manual_routes.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <nlohmann/json.hpp>

#include "tests/src/api/manual/route_fixture.hpp"

using namespace karvo;
using nlohmann::json;

namespace {

constexpr const char* kManual = "/api/observations/manual";
constexpr const char* kRetract = "/api/observations/{id}/retract";

}  // namespace

class ManualRoutes : public karvo::testing::WorldRouteTest {
  protected:
    void SetUp() override {
        WorldRouteTest::SetUp();
        start_actor();
        add_manual_observation_routes(handlers, state);
    }

    std::size_t recorded() const {
        const auto changes = actor->changes();
        return std::count_if(changes.begin(), changes.end(), [](const core::WorldChange& c) {
            return c.kind == core::WorldChangeKind::ObservationRecorded;
        });
    }

    HandlerMap handlers;
};

namespace {

json manual_body(const Response& r) {
    return json::parse(r.body);
}

}  // namespace

TEST_F(ManualRoutes, SameFactsAnswerTheSameObservation) {
    ASSERT_TRUE(build_router(handlers));  // both bindings name routes of the table
    // The extra field does not get the body refused.
    const std::string body = R"({"label":"NAS","mac":"aa:bb:cc:dd:ee:01",)"
                             R"("endpoint":"smb://127.0.0.2/share","extra":[1]})";
    const Response first = post(handlers, kManual, body);
    ASSERT_EQ(first.status, 200) << first.body;
    EXPECT_EQ(first.header("content-type"), "application/json");
    const json a = manual_body(first);
    ASSERT_TRUE(a["observation_id"].is_string()) << first.body;
    EXPECT_EQ(recorded(), 1u);

    // Trimming and key order do not make other facts; the world only refreshes the one.
    const Response again = post(handlers, kManual,
                                R"({"endpoint":" smb://127.0.0.2/share","mac":"aa:bb:cc:dd:ee:01",)"
                                R"("label":"NAS ","service":null})");
    const json b = manual_body(again);
    EXPECT_EQ(b["observation_id"], a["observation_id"]);
    // The revision still grows although nothing new is recorded, so the refresh passes through the
    // actor as a command.
    EXPECT_GT(b["revision"].get<std::uint64_t>(), a["revision"].get<std::uint64_t>());
    EXPECT_EQ(recorded(), 1u);

    // Once retracted, the same facts make a new observation.
    const Response retracted = post(handlers, kRetract, "", a["observation_id"].get<std::string>());
    ASSERT_EQ(retracted.status, 200);
    const json c = manual_body(post(handlers, kManual, body));
    EXPECT_TRUE(c["observation_id"].is_string());
    EXPECT_NE(c["observation_id"], a["observation_id"]);
    EXPECT_EQ(recorded(), 2u);
}

TEST_F(ManualRoutes, RefusedBodiesChangeNothing) {
    const struct {
        const char* body;
        std::uint16_t status;
        const char* answer;
    } cases[] = {
        {R"({"alias":"x","endpoint":"http://10.0.0.1"})", 400,
         R"({"error":"需要 label、hostname 或 mac，不能只保存一个地址"})"},
        {R"({"label":"x","endpoint":"nas"})", 400, R"({"error":"endpoint 需要 scheme://host"})"},
        {R"({"label":"x","endpoint":"ftp://nas"})", 400, R"({"error":"不认识的 endpoint scheme"})"},
        {R"({"label":"x","endpoint":"http://"})", 400, R"({"error":"endpoint 缺少 host"})"},
        {R"({"label":"x","endpoint":"http://a:b"})", 400, R"({"error":"endpoint host 格式不对"})"},
        {R"({"label":"x","endpoint":"http://a:65536"})", 400, R"({"error":"endpoint 端口不对"})"},
    };
    for (const auto& c : cases) {
        const Response r = post(handlers, kManual, c.body);
        EXPECT_EQ(r.status, c.status) << c.body;
        EXPECT_EQ(r.body, c.answer) << c.body;
    }
    // Bodies that do not decode get the framework's plain-text answers.
    EXPECT_EQ(post(handlers, kManual, R"({"label":"a","label":"b"})").status, 422);
    EXPECT_EQ(post(handlers, kManual, R"({"label":5})").status, 422);
    EXPECT_EQ(post(handlers, kManual, R"({"label":"a"} {})").status, 400);
    // No refused body reached the world. The fake holds no change, and the published snapshot is
    // still the one made at start, at revision 0.
    EXPECT_TRUE(actor->changes().empty());
    EXPECT_EQ(state.snapshot_slot->peek()->world.revision, 0u);
}

TEST_F(ManualRoutes, RetractionAnswers) {
    const std::string id =
        manual_body(post(handlers, kManual, R"({"hostname":"box"})"))["observation_id"];
    // A leading plus is accepted before digits, though a lone plus is refused below.
    const Response first = post(handlers, kRetract, "", "+" + id);
    ASSERT_EQ(first.status, 200) << first.body;
    const Response second = post(handlers, kRetract, "", id);
    ASSERT_EQ(second.status, 200) << second.body;
    // Retracting the same observation again still succeeds and advances the revision by exactly
    // one. The first answer holds only the revision.
    EXPECT_EQ(manual_body(second)["revision"],
              manual_body(first)["revision"].get<std::uint64_t>() + 1);
    EXPECT_EQ(manual_body(first).size(), 1u);

    for (const char* bad :
         {"", "abc", "-1", "+", "1e3", "340282366920938463463374607431768211456"}) {
        const Response r = post(handlers, kRetract, "", std::string(bad));
        EXPECT_EQ(r.status, 400) << bad;
        EXPECT_EQ(r.body, R"({"error":"bad id"})") << bad;
    }
    // A well-formed id the fake does not hold is refused by its retraction check and answered with
    // 404.
    const Response unknown = post(handlers, kRetract, "", "999999");
    EXPECT_EQ(unknown.status, 404);
    EXPECT_EQ(unknown.body, R"({"error":"unknown observation"})");
}

// A change that did not reach the database is not reported as done.
TEST_F(ManualRoutes, FailedSaveAnswers500) {
    const std::string id =
        manual_body(post(handlers, kManual, R"({"hostname":"box"})"))["observation_id"];
    // From here the fake applies each command but replies with a save failure. Both routes report
    // it as 500, with the text prefixed by "save world: ".
    actor->fail_saves("database or disk is full");
    for (const auto& [path, body, param] :
         {std::tuple{kManual, R"({"label":"x"})", std::optional<std::string>()},
          std::tuple{kRetract, "", std::optional<std::string>(id)}}) {
        const Response r = post(handlers, path, body, param);
        EXPECT_EQ(r.status, 500) << path;
        EXPECT_EQ(r.body, R"({"error":"save world: database or disk is full"})");
    }
}

TEST_F(ManualRoutes, StoppedActorAnswers503) {
    // With replies dropped, both routes answer 503 stopped, where the launch route answers no
    // endpoint.
    actor->drop_replies();
    for (const auto& [path, body, id] :
         {std::tuple{kManual, R"({"label":"x"})", std::optional<std::string>()},
          std::tuple{kRetract, "", std::optional<std::string>("1")}}) {
        const Response r = post(handlers, path, body, id);
        EXPECT_EQ(r.status, 503) << path;
        EXPECT_EQ(r.body, R"({"error":"stopped"})");
    }

    HandlerMap closed;
    // A copied state with a receiver-less world channel, bound into its own handler map so the
    // fixture's routes stay untouched.
    AppState gone = state;
    gone.world_tx = closed_channel();
    add_manual_observation_routes(closed, gone);
    EXPECT_EQ(post(closed, kManual, R"({"mac":"m"})").status, 503);
    EXPECT_EQ(post(closed, kRetract, "", std::string("1")).status, 503);
}

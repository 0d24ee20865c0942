/*
 * Tests the assembled state view against stores prepared in a temporary directory. The fixture
 * runs prepare_start once per test and hands its state to state_text, and the text is parsed back
 * as ordered JSON so key order is checked along with the values. The cases cover the defaults of
 * an empty world, which entities and ambiguities appear, get_state waiting until a snapshot has
 * been published, and a broken catalog table turning into a 500 answer.
 */
#include "src/api/state/state_view.hpp"

#include <gtest/gtest.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/use_future.hpp>
#include <chrono>
#include <map>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "src/api/state/state_routes.hpp"
#include "src/api/views/entity_view.hpp"
#include "src/app/start_up.hpp"
#include "src/tips/visible_tips.hpp"
#include "tests/core/world/world_builders.hpp"
#include "tests/support/temp_dir.hpp"

using namespace karvo;
using namespace std::chrono_literals;
using nlohmann::json;

class StateView : public ::testing::Test {
  protected:
    // A fatal failure here keeps the test body from running, so no test sees an empty prepared.
    void SetUp() override {
        auto started = prepare_start(dir.path());
        ASSERT_TRUE(started) << started.error();
        prepared.emplace(std::move(*started));
    }

    // The view as written on the wire, read back keeping the key order.
    nlohmann::ordered_json view(const core::World& world, const core::LaunchStats& usage = {}) {
        // On failure the error is recorded and "{}" is parsed instead, so later checks fail on
        // missing keys rather than on unparsable text.
        auto built = state_text(prepared->state, world, usage);
        EXPECT_TRUE(built) << built.error();
        return nlohmann::ordered_json::parse(built.value_or("{}"));
    }

    // Members are destroyed in reverse order, so prepared is released before dir.
    karvo::testing::TempDir dir;
    std::optional<PreparedStart> prepared;
};

TEST_F(StateView, FreshStoreGivesAllKeysInOrder) {
    core::World world;
    world.revision = 7;
    const auto answer = view(world);

    std::vector<std::string> keys;
    for (const auto& [key, value] : answer.items()) keys.push_back(key);
    // The expected keys are in alphabetical order, which is the order the view writes them.
    EXPECT_EQ(keys, (std::vector<std::string>{"ambiguities", "bookmarks", "capabilities",
                                              "capability_names", "colocations", "device_groups",
                                              "device_names", "entities", "overrides", "policies",
                                              "recent", "revision", "tips", "update", "version"}));
    for (const char* empty_array : {"ambiguities", "bookmarks", "capabilities", "colocations",
                                    "entities", "overrides", "recent"})
        EXPECT_EQ(answer[empty_array], nlohmann::ordered_json::array()) << empty_array;
    for (const char* empty_object : {"capability_names", "device_groups", "device_names"})
        EXPECT_EQ(answer[empty_object], nlohmann::ordered_json::object()) << empty_object;
    EXPECT_EQ(answer["revision"], 7);
    EXPECT_TRUE(answer["update"].is_null());
    // A first run with probing off shows the discovery tip, the same list the tips route gives.
    EXPECT_EQ(write_json(answer["tips"]), write_json(visible_tips(prepared->state)));
    // A first run gives exactly one tip, matching the visible_tips comparison above.
    EXPECT_EQ(answer["tips"].size(), 1u);
    EXPECT_EQ(answer["version"], "0.1.0.000065");

    // The seeded catalog: allow rows, then ask, then deny, none seen by an empty world.
    std::map<std::string, int> counts;
    for (const auto& row : answer["policies"]) {
        counts[row["policy"]]++;
        EXPECT_FALSE(row["seen"].get<bool>());
    }
    // The seeded catalog holds 39 rows: 13 allow, 10 ask and 16 deny; the first and last rows show
    // they are grouped by policy.
    EXPECT_EQ(answer["policies"].size(), 39u);
    EXPECT_EQ(counts, (std::map<std::string, int>{{"allow", 13}, {"ask", 10}, {"deny", 16}}));
    EXPECT_EQ(answer["policies"].front()["policy"], "allow");
    EXPECT_EQ(answer["policies"].back()["policy"], "deny");
}

TEST_F(StateView, AmbiguitiesAndOnlyActiveEntities) {
    core::World world;
    core::test::add_entity(world, 5);
    // Entity 6 is absorbed into 5 and entity 7 is forgotten, so only entity 5 should be listed.
    core::test::add_entity(world, 6).absorbed_by = core::EntityId{5};
    core::test::add_entity(world, 7).forgotten = true;
    world.ambiguities.push_back(core::AmbiguityRecord{
        core::KeyClass::Hostname,
        "nas.local",
        {core::EntityId{9}, core::EntityId{3}},
        core::AmbiguityReason::HostnameCollision,
    });
    world.ambiguities.push_back(
        core::AmbiguityRecord{core::KeyClass::Mac,
                              "aa:bb",
                              {core::EntityId{1}, core::EntityId{2}},
                              core::AmbiguityReason::ConflictingStrongKeys});

    const auto answer = view(world);
    // Each key is written as the key class name, a colon and the value, and the entity ids keep
    // their recorded order (9 before 3), not sorted order.
    EXPECT_EQ(write_json(JsonValue(answer["ambiguities"])),
              R"([{"entities":["9","3"],"key":"Hostname:nas.local","reason":"HostnameCollision"},)"
              R"({"entities":["1","2"],"key":"Mac:aa:bb","reason":"ConflictingStrongKeys"}])");

    // The merged and the forgotten entity are left out; the survivor carries its extra keys.
    JsonValue survivor = entity_json(world.entities.at(core::EntityId{5}));
    // Entity 5 has no denied services and no icon, so the view adds an empty background list and a
    // null icon to its plain entity JSON.
    survivor["background"] = JsonValue::array();
    survivor["icon"] = nullptr;
    EXPECT_EQ(write_json(JsonValue(answer["entities"])), "[" + write_json(survivor) + "]");
}

TEST_F(StateView, GetStateWaitsForTheFirstSnapshot) {
    boost::asio::io_context io;
    auto answer = boost::asio::co_spawn(io, get_state(prepared->state), boost::asio::use_future);
    // Nothing has been published to the snapshot slot yet, so 50 ms of running leaves the reply
    // unfinished.
    io.run_for(50ms);
    ASSERT_EQ(answer.wait_for(0s), std::future_status::timeout);

    core::World world;
    world.revision = 12;
    // Publishing a snapshot lets the waiting request go on; running the context again drives it
    // until the reply is ready.
    prepared->state.snapshot_slot->publish(
        std::make_shared<const WorldSnapshot>(WorldSnapshot{world, {}}));
    io.restart();
    io.run();
    const Response r = answer.get();
    EXPECT_EQ(r.status, 200);
    EXPECT_EQ(r.header("content-type"), "application/json");
    EXPECT_EQ(json::parse(r.whole_body())["revision"], 12);
}

TEST_F(StateView, UnreadableCatalogAnswersAWorldError) {
    {
        // The inner scope releases the catalog lock before the request is served, since building
        // the view reads the catalog under that lock.
        LockedConnection& catalog = *prepared->state.catalog_db;
        std::scoped_lock lock(catalog.lock);
        ASSERT_TRUE(catalog.connection.execute("DROP TABLE service_catalog"));
    }
    // A snapshot is published first so get_state answers at once instead of waiting.
    prepared->state.snapshot_slot->publish(
        std::make_shared<const WorldSnapshot>(WorldSnapshot{core::World{}, {}}));
    boost::asio::io_context io;
    auto answer = boost::asio::co_spawn(io, get_state(prepared->state), boost::asio::use_future);
    io.run();
    const Response r = answer.get();
    EXPECT_EQ(r.status, 500);
    EXPECT_EQ(r.header("content-type"), "application/json");
    const json body = json::parse(r.body);
    // The error body holds a single "error" key whose text names the missing table.
    ASSERT_EQ(body.size(), 1u);
    EXPECT_NE(body["error"].get<std::string>().find("service_catalog"), std::string::npos)
        << r.body;
}

/*
 * Tests three pieces around the world actor: the tick loop that feeds Tick commands into the world
 * channel, the store writer that saves a snapshot copy in the background, and the rule that
 * decides when a change must be published to readers.
 */
#include <gtest/gtest.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <chrono>
#include <string>
#include <vector>

#include "src/actor/store_writer.hpp"
#include "src/actor/world_actor.hpp"
#include "src/actor/world_actor_events.hpp"
#include "tests/core/store/world_fixture.hpp"
#include "tests/support/temp_dir.hpp"

namespace karvo {
namespace {

namespace asio = boost::asio;
using core::testing::at;

// The interval's immediate tick is dropped, so the world's first tick comes a second later,
// with the time read when it is sent.
TEST(TickLoop, TheFirstTickReachesTheWorldAfterASecond) {
    asio::io_context ctx;
    auto [tx, rx] = make_channel<WorldMessage>();
    const auto started = std::chrono::steady_clock::now();
    const core::Timestamp wall = core::Timestamp::now();
    asio::co_spawn(ctx, tick_loop(std::move(tx)), asio::detached);
    // poll runs only handlers that are already ready, so the interval's immediate tick has been
    // taken by now. The empty receive shows it was dropped.
    ctx.poll();
    EXPECT_FALSE(rx.try_recv());  // the immediate tick sent nothing

    std::expected<WorldMessage, TryRecvError> got = rx.try_recv();
    while (!got && ctx.run_one() > 0) got = rx.try_recv();
    ASSERT_TRUE(got);
    EXPECT_GE(std::chrono::steady_clock::now() - started, std::chrono::seconds(1));
    const auto* apply = std::get_if<WorldMessage::Apply>(&got->body);
    ASSERT_NE(apply, nullptr);
    const auto* tick = std::get_if<core::Tick>(&apply->command);
    ASSERT_NE(tick, nullptr);
    // Only whole seconds are compared, against a wall time read before the loop started.
    EXPECT_GE(tick->now.seconds, wall.seconds);
    // The loop never ends by itself, so the context is stopped.
    ctx.stop();
}

// The time the copy was taken, not the time it is written, decides which observations are
// stored as expired.
TEST(StoreWriter, TheCopysTimeDecidesTheStoredStatus) {
    testing::TempDir dir;
    const auto db = dir.path() / "karvo.db";
    {
        auto store = core::Store::open(db);
        ASSERT_TRUE(store);
        auto writer = StoreWriter::start(std::move(*store), [](std::string_view) {});
        ASSERT_TRUE(writer);
        // Observation 1 expires at 13:00.
        writer->queue(SaveJob{std::make_shared<const WorldSnapshot>(WorldSnapshot{
                                  core::testing::fixture_world(), core::testing::fixture_usage()}),
                              at("2024-03-05T13:00:00Z"),
                              {}});
    }  // the writer finishes the copy
    auto store = core::Store::open(db);
    ASSERT_TRUE(store);
    EXPECT_EQ(core::testing::table_rows(store->connection(), "observations").size(), 4u);
    auto status = store->connection().prepare("SELECT status FROM observations ORDER BY rowid");
    ASSERT_TRUE(status);
    std::vector<std::string> statuses;
    while (status->step().value_or(false)) statuses.push_back(*status->text(0));
    EXPECT_EQ(statuses, (std::vector<std::string>{"expired", "retracted", "expired", "active"}));
}

TEST(WorldActorEvents, PublishedWhenReadersWouldSeeOrReloadAChange) {
    using core::WorldChange;
    const std::vector<WorldChange> none;
    const std::vector<WorldChange> recorded = {
        WorldChange::observation_recorded(core::ObservationId(core::u128{1}))};
    const std::vector<WorldChange> ambiguity = {
        WorldChange::observation_recorded(core::ObservationId(core::u128{1})),
        WorldChange::ambiguity_changed()};
    // Publication is needed when either flag is set or when the changes include an ambiguity
    // change. A recorded observation alone does not need it.
    EXPECT_FALSE(needs_publication(false, false, none));
    EXPECT_FALSE(needs_publication(false, false, recorded));
    EXPECT_TRUE(needs_publication(false, false, ambiguity));
    EXPECT_TRUE(needs_publication(true, false, none));
    EXPECT_TRUE(needs_publication(false, true, recorded));  // usage only
}

}  // namespace
}  // namespace karvo

/*
 * Tests prepare_start, which builds the application state over a data directory. A first run
 * creates the database, the tips file and the themes and locales directories, and a later run sees
 * that data is already there. The tests also check the single-line fatal errors for unusable
 * paths, and that copies of AppState share their handles and channels with the original.
 */
#include "src/app/start_up.hpp"

#include <gtest/gtest.h>

#include <filesystem>

#include "tests/support/temp_dir.hpp"

namespace karvo {
namespace {

using testing::TempDir;
namespace fs = std::filesystem;

TEST(PrepareStart, FreshThenAgain) {
    const TempDir dir;
    const fs::path data = dir.path() / "data";
    {
        auto prepared = prepare_start(data);
        ASSERT_TRUE(prepared) << prepared.error();
        EXPECT_TRUE(prepared->first_run);
        EXPECT_TRUE(prepared->state.tips_state->value.first_run_at.has_value());
    }
    for (const char* name : {"karvo.db", "tips.json"}) {
        EXPECT_TRUE(fs::is_regular_file(data / name)) << name;
    }
    for (const char* name : {"themes", "locales"}) {
        EXPECT_TRUE(fs::is_directory(data / name)) << name;
    }
    auto again = prepare_start(data);
    ASSERT_TRUE(again) << again.error();
    EXPECT_FALSE(again->first_run);
}

TEST(PrepareStart, FatalLines) {
    const TempDir dir;
    // Three failures are set up: a plain file where a directory is needed, a file named themes
    // where the themes directory belongs, and a directory at the database path.
    dir.write("file", "x");
    dir.write("themes-taken/themes", "x");
    fs::create_directories(dir.path() / "db-taken/karvo.db");
    struct Case {
        fs::path data;
        std::string starts_with;
    };
    const Case cases[] = {
        {dir.path() / "db-taken", "open " + (dir.path() / "db-taken/karvo.db").string() + ": "},
        {dir.path() / "file/sub",
         "open " + (dir.path() / "file/sub/karvo.db").string() + ": create"},
        {dir.path() / "themes-taken", "appearance: "},
    };
    for (const Case& c : cases) {
        auto prepared = prepare_start(c.data);
        ASSERT_FALSE(prepared) << c.data;
        EXPECT_TRUE(prepared.error().starts_with(c.starts_with)) << prepared.error();
        // Fatal errors must fit on one line.
        EXPECT_EQ(prepared.error().find('\n'), std::string::npos);
        // A failed first start leaves no database that was not there before.
        if (c.data != dir.path() / "db-taken") {
            EXPECT_FALSE(fs::exists(c.data / "karvo.db")) << c.data;
        }
    }
}

TEST(AppState, ClonesShareEverythingAndDropCleanly) {
    const TempDir dir;
    auto prepared = prepare_start(dir.path());
    ASSERT_TRUE(prepared) << prepared.error();
    const AppState& state = prepared->state;
    // The counts are taken before cloning, so a rise of exactly one shows the clone shares the
    // same handle rather than opening a new one.
    const long before = state.bookmarks_db.use_count();
    const std::size_t events_before = state.world_events_tx.receiver_count();
    {
        const AppState clone = state;
        EXPECT_EQ(state.bookmarks_db.use_count(), before + 1);
        EXPECT_EQ(clone.bookmarks_db, state.bookmarks_db);
        EXPECT_EQ(clone.control_state, state.control_state);
        EXPECT_EQ(clone.fetch_ctx.own_addrs, state.fetch_ctx.own_addrs);
        EXPECT_FALSE(clone.fetch_ctx.allow_loopback);
        // A message through a clone reaches the one receiver start-up keeps for the actor.
        ASSERT_TRUE(clone.world_tx.send(WorldMessage{WorldMessage::Refresh{}}));
        // The receiver lives in prepared->channels, not in the state, so the clone's send arriving
        // there proves both use one channel.
        auto received = prepared->channels.world_rx.try_recv();
        ASSERT_TRUE(received);
        EXPECT_TRUE(std::holds_alternative<WorldMessage::Refresh>(received->body));
        // Subscribing through the clone raises the original's receiver count. Leaving the block
        // drops the subscription and the clone, which restores both counts.
        auto events = clone.world_events_tx.subscribe();
        EXPECT_EQ(state.world_events_tx.receiver_count(), events_before + 1);
    }
    EXPECT_EQ(state.bookmarks_db.use_count(), before);
    EXPECT_EQ(state.world_events_tx.receiver_count(), events_before);
    // Nothing is published before the world actor runs.
    EXPECT_EQ(state.snapshot_slot->peek(), nullptr);
}

}  // namespace
}  // namespace karvo

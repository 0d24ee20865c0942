/*
 * Tests the conversion of legacy site entries into bookmarks. Each test observes entries through
 * the world command channel and checks what legacy_bookmarks finds in the published snapshot. It
 * then runs migrate_legacy_bookmarks and inspects the bookmark database, the launchpad pins and
 * the printed log. The fixture's run helper drives each coroutine to completion on a private
 * io_context, so every call has finished before the next assertion.
 */
#include "src/bookmarks/legacy_migration.hpp"

#include <gtest/gtest.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/use_future.hpp>
#include <mutex>

#include "src/actor/world_requests.hpp"
#include "src/bookmarks/bookmark_store.hpp"
#include "src/startpage/pin_store.hpp"
#include "tests/src/entries/entry_route_fixture.hpp"

namespace karvo {
namespace {

constexpr const char* kLegacyPin = "3f2a1b0c-9d8e-4f7a-8b6c-5d4e3f2a1b0c";

class LegacyMigration : public testing::EntryRouteTest {
  protected:
    // Spawns the awaitable on a fresh io_context and runs it until no work remains; get() rethrows
    // any exception from the coroutine, so a failing task fails the test.
    template <class T>
    T run(boost::asio::awaitable<T> task) {
        boost::asio::io_context io;
        auto got = boost::asio::co_spawn(io, std::move(task), boost::asio::use_future);
        io.run();
        return got.get();
    }
    // Wraps the attributes in a manual-source observation stamped now and asserts that the world
    // command reported success; the tests read the snapshot only after this returns.
    void observe(std::vector<core::Attribute> payload) {
        core::Observation o;
        o.source = "manual";
        o.payload = std::move(payload);
        o.first_seen_at = o.last_seen_at = core::Timestamp::now();
        core::WorldCommand command = core::Observe{std::move(o)};
        ASSERT_TRUE(run(send_world_command(state.world_tx, std::move(command))));
    }
    // Reads the bookmark table under the store's lock; value() throws if listing fails, which
    // fails the test.
    std::vector<Bookmark> bookmarks() {
        std::scoped_lock lock(state.bookmarks_db->lock);
        return list_bookmarks(state.bookmarks_db->connection).value();
    }
};

TEST_F(LegacyMigration, ASiteEntryBecomesABookmarkOnce) {
    observe({core::attr::Extension{"site", "example.com"},
             core::attr::Entry{
                 kLegacyPin, " Router ", "application", "https", "example.com", 443, {}}});
    const auto snapshot = state.snapshot_slot->peek();
    // The legacy locator joins the source "manual" with the entry id, and the name keeps its
    // surrounding spaces untouched.
    const auto found = legacy_bookmarks(*snapshot, {}, {});
    ASSERT_EQ(found.size(), 1U);
    EXPECT_EQ(found[0].legacy_locator, std::string("manual:") + kLegacyPin);
    EXPECT_EQ(found[0].name, " Router ");
    {
        std::scoped_lock lock(state.launchpad_db->lock);
        // One pin already points at a bookmark and one at the legacy locator, so the migration
        // must rewrite only the second while keeping its section and creation time.
        ASSERT_TRUE(replace_pins(state.launchpad_db->connection,
                                 {PinRecord{"c", "bookmark:x", std::nullopt, "x", "t", ""},
                                  PinRecord{found[0].capability_id, found[0].legacy_locator,
                                            "https", "Router", "t0", "Work"}}));
    }

    ::testing::internal::CaptureStdout();
    run(migrate_legacy_bookmarks(state));
    const std::string out = ::testing::internal::GetCapturedStdout();
    const auto stored = bookmarks();
    ASSERT_EQ(stored.size(), 1U);
    EXPECT_EQ(stored[0].name, " Router ");
    // The log line pairs the new bookmark URL with the legacy locator it replaced.
    EXPECT_NE(out.find("bookmark " + stored[0].url + " ← manual:" + kLegacyPin), std::string::npos)
        << out;
    {
        std::scoped_lock lock(state.launchpad_db->lock);
        const auto pins = load_pins(state.launchpad_db->connection).value();
        ASSERT_EQ(pins.size(), 2U);
        // The legacy pin now names the bookmark by id in both its locator and its capability id;
        // the other pin keeps its position first.
        EXPECT_EQ(pins[1].locator, "bookmark:" + stored[0].id);
        EXPECT_EQ(pins[1].capability_id, "bookmark:" + stored[0].id);
        EXPECT_EQ(pins[1].section, "Work");
        EXPECT_EQ(pins[1].created_at, "t0");
    }
    // The entry is withdrawn, so a second run finds nothing.
    EXPECT_TRUE(legacy_bookmarks(*state.snapshot_slot->peek(), {}, {}).empty());
    // A second migration adds nothing, so the bookmark count stays at one.
    run(migrate_legacy_bookmarks(state));
    EXPECT_EQ(bookmarks().size(), 1U);
}

// Neither observation qualifies: the first has the pin-shaped id but no site extension, the second
// has a site but an id that is not pin-shaped, so nothing is found or migrated.
TEST_F(LegacyMigration, EntriesWithoutSiteOrPinAreLeftAlone) {
    observe({core::attr::Entry{kLegacyPin, "NAS", "application", "ssh", "nas.local", 22, {}},
             core::attr::Extension{"host-key", "hostname:nas.local"}});
    observe({core::attr::Extension{"site", "example.org"},
             core::attr::Entry{"not-a-pin", "X", "application", "https", "example.org", 443, {}}});
    EXPECT_TRUE(legacy_bookmarks(*state.snapshot_slot->peek(), {}, {}).empty());
    run(migrate_legacy_bookmarks(state));
    EXPECT_TRUE(bookmarks().empty());
}

}  // namespace
}  // namespace karvo

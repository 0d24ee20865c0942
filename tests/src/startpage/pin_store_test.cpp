/*
 * Tests the pin store helpers against a database file that core::Store::open creates before a raw
 * connection is opened on the same path. replace_pins writes a whole list and returns the new
 * revision, which read_pins_revision reports. load_pins reads the list back in stored order.
 * order_pins_by_section groups pins by section, and launchpad_internal_error logs its text while
 * replying with a fixed body.
 */
#include "src/startpage/pin_store.hpp"

#include <gtest/gtest.h>

#include "core/store/store.hpp"
#include "tests/support/temp_dir.hpp"

namespace karvo {
namespace {

// Location and name come from the id, so id "3" gives "loc:3" and "name 3". The timestamp is fixed
// so that records built from the same arguments compare equal.
PinRecord pin_record(std::string id, std::string section, std::optional<std::string> scheme = {}) {
    return PinRecord{id,
                     "loc:" + id,
                     std::move(scheme),
                     "name " + id,
                     "2026-01-02T03:04:05Z",
                     std::move(section)};
}

TEST(PinStore, ReplaceRaisesTheRevisionAndKeepsTheOrder) {
    const testing::TempDir dir;
    ASSERT_TRUE(core::Store::open(dir.path() / "karvo.db"));
    auto db = core::sqlite::Connection::open((dir.path() / "karvo.db").string(), 30000);
    ASSERT_TRUE(db);
    EXPECT_EQ(read_pins_revision(*db), 0u);
    const std::vector<PinRecord> three = {pin_record("1", ""), pin_record("2", "", "ssh"),
                                          pin_record("3", "Work")};
    // Every replace raises the revision by one, even when the same list is written again or the
    // list is empty: 0, then 1, 2 and 3.
    EXPECT_EQ(replace_pins(*db, three), 1u);
    EXPECT_EQ(load_pins(*db), three);
    EXPECT_EQ(replace_pins(*db, three), 2u);
    EXPECT_EQ(replace_pins(*db, {}), 3u);
    EXPECT_EQ(load_pins(*db), std::vector<PinRecord>{});
    EXPECT_EQ(read_pins_revision(*db), 3u);
}

TEST(PinStore, OrderBySectionIsStable) {
    const auto ordered =
        order_pins_by_section({pin_record("1", "b"), pin_record("2", ""), pin_record("3", "a"),
                               pin_record("4", "b"), pin_record("5", "")});
    std::vector<std::string> ids;
    for (const auto& p : ordered) ids.push_back(p.capability_id);
    // Pins with no section come first, then named sections in order of first appearance ("b"
    // before "a"). Within each group the input order is kept: 2 before 5, and 1 before 4.
    EXPECT_EQ(ids, (std::vector<std::string>{"2", "5", "1", "4", "3"}));
    const std::vector<PinRecord> plain = {pin_record("1", ""), pin_record("2", "")};
    EXPECT_EQ(order_pins_by_section(plain), plain);
}

TEST(PinStore, InternalErrorHidesTheText) {
    ::testing::internal::CaptureStderr();
    const Response reply = launchpad_internal_error("database is locked");
    // The raw text goes to stderr after "launchpad: ". The reply body carries only a generic
    // message and never the text.
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "launchpad: database is locked\n");
    EXPECT_EQ(reply.status, 500);
    EXPECT_EQ(reply.body, R"({"error":"internal","message":"内部错误"})");
}

}  // namespace
}  // namespace karvo

/*
 * Tests the pieces that build the "recent" list: ordering launch statistics newest first, turning
 * a bookmark's JSON into a dated entry, and merging launch targets with opened bookmarks under a
 * cap. The helpers make entries at a fixed base instant plus an offset in seconds and read back
 * only the item names, so each merge case compares two plain lists of names.
 */
#include "src/api/state/recent_items.hpp"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

using namespace karvo;
using nlohmann::json;

namespace {

// Offsets count seconds after one fixed instant, so only their order matters to the tests.
core::Timestamp recent_at(std::int64_t s) {
    return core::Timestamp::from_seconds(1'700'000'000 + s);
}

// A recent entry whose item holds nothing but a name, which is all the merge cases compare.
RecentEntry target(std::string name, std::int64_t s) {
    return {recent_at(s), json{{"name", std::move(name)}}};
}

// Reads the "name" of each item in the order the merged list holds them.
std::vector<std::string> names(const json& recent) {
    std::vector<std::string> out;
    for (const auto& item : recent) out.push_back(item["name"]);
    return out;
}

// A bookmark object with every key the recent entry is built from; last_opened_at comes from the
// caller so the same shape can carry a valid time, null or a value of the wrong type.
json bookmark(std::string id, json last_opened_at) {
    return json{{"alias", nullptr},
                {"capability_id", "bookmark:" + id},
                {"host", "nas.lan"},
                {"icon", nullptr},
                {"icon_origin", nullptr},
                {"icon_pending", nullptr},
                {"id", id},
                {"last_opened_at", std::move(last_opened_at)},
                {"name", "b" + id},
                {"open_count", 3},
                {"original_name", "b" + id},
                {"scheme", "https"},
                {"url", "https://nas.lan/"}};
}

}  // namespace

// Ids 1 and 3 share the time at offset 5, so the expected order 2, 1, 3, 4 shows that ties keep
// ascending id order.
TEST(RecentItems, UsageNewestFirstKeepsIdOrderOnTies) {
    const core::LaunchStats usage = {
        {core::CapabilityId{1}, {recent_at(5), 1}},
        {core::CapabilityId{2}, {recent_at(9), 1}},
        {core::CapabilityId{3}, {recent_at(5), 1}},
        {core::CapabilityId{4}, {recent_at(1), 1}},
    };
    std::vector<unsigned> order;
    for (const auto& [id, use] : usage_newest_first(usage))
        order.push_back(static_cast<unsigned>(id.value));
    EXPECT_EQ(order, (std::vector<unsigned>{2, 1, 3, 4}));
}

TEST(RecentItems, BookmarkItemFromItsJson) {
    // The expected item renames keys (id becomes bookmark_id, host becomes entity_name), adds
    // policy "allow" and drops alias, open_count and the icon origin fields.
    auto entry = bookmark_recent_entry(bookmark("u1", "2024-03-05T07:08:09Z"));
    ASSERT_TRUE(entry);
    EXPECT_EQ(entry->at, core::parse_rfc3339("2024-03-05T07:08:09Z").value());
    EXPECT_EQ(entry->item, json::parse(R"({"bookmark_id":"u1","capability_id":"bookmark:u1",)"
                                       R"("entity_name":"nas.lan","icon":null,"name":"bu1",)"
                                       R"("policy":"allow","scheme":"https",)"
                                       R"("url":"https://nas.lan/"})"));
    // Keys the bookmark lacks become null; an offset is read as its UTC instant.
    entry =
        bookmark_recent_entry(json{{"id", "u2"}, {"last_opened_at", "2024-03-05T08:08:09+01:00"}});
    ASSERT_TRUE(entry);
    EXPECT_EQ(entry->at, core::parse_rfc3339("2024-03-05T07:08:09Z").value());
    EXPECT_TRUE(entry->item["url"].is_null());
    EXPECT_EQ(entry->item["policy"], "allow");

    // Never opened, not a time, not a text: no item.
    for (const json& opened : {json(nullptr), json("yesterday"), json(17)})
        EXPECT_FALSE(bookmark_recent_entry(bookmark("u3", opened))) << opened;
    // An object with no last_opened_at key at all also gives no entry.
    EXPECT_FALSE(bookmark_recent_entry(json{{"id", "u4"}}));
}

TEST(RecentItems, MergeNewestFirstTargetsFirstOnTiesAtMostEight) {
    struct Case {
        const char* what;
        std::vector<RecentEntry> targets;
        std::vector<RecentEntry> bookmarks;
        std::vector<std::string> expected;
    };
    // Launch c0 to c11 sit at offsets 0 to 11, so c11 is the newest.
    std::vector<RecentEntry> twelve;
    for (int i = 0; i < 12; ++i) twelve.push_back(target("c" + std::to_string(i), i));
    std::vector<RecentEntry> ten_bookmarks;
    // Bookmark offsets run from 9 down to 0, so b0 is the newest and the list already arrives
    // newest first.
    for (int i = 0; i < 10; ++i) ten_bookmarks.push_back(target("b" + std::to_string(i), 9 - i));

    // The first two cases show the cap of eight; the tie cases show that at equal times a launch
    // target precedes a bookmark and entries from one list keep their given order.
    const Case cases[] = {
        {"twelve launches keep the eight newest",
         twelve,
         {},
         {"c11", "c10", "c9", "c8", "c7", "c6", "c5", "c4"}},
        {"ten bookmarks keep the eight newest",
         {},
         ten_bookmarks,
         {"b0", "b1", "b2", "b3", "b4", "b5", "b6", "b7"}},
        {"a bookmark opened last comes first",
         {target("c1", 5), target("c2", 3)},
         {target("b1", 9)},
         {"b1", "c1", "c2"}},
        {"a tie puts the capability first",
         {target("c1", 5), target("c2", 3)},
         {target("b1", 5)},
         {"c1", "b1", "c2"}},
        {"ties keep their order within each list",
         {target("c1", 5), target("c2", 5)},
         {target("b1", 5), target("b2", 5)},
         {"c1", "c2", "b1", "b2"}},
        {"nothing", {}, {}, {}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(names(merge_recent(c.targets, c.bookmarks)), c.expected) << c.what;
}

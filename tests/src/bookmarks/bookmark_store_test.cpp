/*
 * Tests the bookmark storage queries and the JSON view of a bookmark. The fixture inserts rows
 * straight into the bookmarks table with SQL, so ordering and bad column types can be set up by
 * hand. The rows are then read back through list_bookmarks, get_bookmark and find_bookmark_by_url.
 * bookmark_json is checked with and without IconAssignments entries, and parent_domain_hosts is
 * checked for which parent names of a host it offers.
 */
#include "src/bookmarks/bookmark_store.hpp"

#include <gtest/gtest.h>

#include <mutex>

#include "src/bookmarks/bookmark_icon_fetch.hpp"
#include "src/bookmarks/bookmark_json.hpp"
#include "tests/src/startpage/start_page_route_fixture.hpp"

namespace karvo {
namespace {

class BookmarkStore : public testing::StartPageRouteTest {
  protected:
    core::sqlite::Connection& db() { return state().bookmarks_db->connection; }
    // Inserts a row with name n and the same time for created_at and updated_at; other columns
    // take their table defaults, which list_bookmarks reads as an open_count of 0 and no
    // last_opened_at.
    void add(std::string id, std::string url, std::string created_at) {
        ASSERT_TRUE(
            db().execute("INSERT INTO bookmarks (id, url, name, created_at, updated_at) "
                         "VALUES (?1, ?2, 'n', ?3, ?3)",
                         id, url, created_at));
    }
};

TEST_F(BookmarkStore, ReadsListsAndFindsByExactText) {
    add("b", "http://printer/", "2026-01-02T03:04:05Z");
    add("a", "http://nas/", "2026-01-02T03:04:05Z");
    add("c", "http://old/", "2025-01-01T00:00:00Z");
    // Rows come back oldest created_at first: c from 2025, then a before b, which share a time.
    const auto all = list_bookmarks(db()).value();
    ASSERT_EQ(all.size(), 3u);
    EXPECT_EQ(all[0].id, "c");
    EXPECT_EQ(all[1].id, "a");
    EXPECT_EQ(all[2].id, "b");
    EXPECT_EQ(all[1].open_count, 0);
    EXPECT_EQ(all[1].last_opened_at, std::nullopt);
    EXPECT_EQ(get_bookmark(db(), "a").value()->url, "http://nas/");
    // Ids and urls match only as exact text: a different case, a missing slash or a leading space
    // finds nothing.
    EXPECT_EQ(get_bookmark(db(), "A").value(), std::nullopt);
    EXPECT_EQ(find_bookmark_by_url(db(), "http://printer/").value(), "b");
    for (const char* other : {"http://printer", "HTTP://printer/", " http://printer/"}) {
        EXPECT_EQ(find_bookmark_by_url(db(), other).value(), std::nullopt) << other;
    }
}

TEST_F(BookmarkStore, ARowOfTheWrongTypeFailsTheList) {
    add("a", "http://nas/", "2026-01-02T03:04:05Z");
    // name is stored as a blob, so both listing and fetching that row fail instead of skipping it.
    ASSERT_TRUE(
        db().execute("INSERT INTO bookmarks (id, url, name, created_at, updated_at) "
                     "VALUES ('z', 'http://x/', X'01', 'x', 'x')"));
    EXPECT_FALSE(list_bookmarks(db()));
    EXPECT_FALSE(get_bookmark(db(), "z"));
}

TEST(BookmarkJson, NamesSchemeHostAndIcon) {
    Bookmark b{
        "id1", "ssh://Backup:2222", "printer", "Storage", "2026-01-02T03:04:05Z", std::nullopt, 0};
    IconAssignments none;
    JsonValue j = bookmark_json(b, none);
    // Absent values still appear as null keys, giving 13 keys in all.
    EXPECT_EQ(j.size(), 13u);
    // The alias becomes the display name, while original_name keeps the stored name.
    EXPECT_EQ(j["name"], "Storage");
    EXPECT_EQ(j["original_name"], "printer");
    EXPECT_EQ(j["scheme"], "ssh");
    // host is lowercased and the port is left out.
    EXPECT_EQ(j["host"], "backup");
    EXPECT_EQ(j["url"], "ssh://Backup:2222");
    EXPECT_EQ(j["icon"], nullptr);
    EXPECT_EQ(j["icon_origin"], nullptr);

    b.url = "http://[FD00::5]/";
    // IPv6 brackets are dropped and the address is lowercased; a url that does not parse gives a
    // null scheme.
    EXPECT_EQ(bookmark_json(b, none)["host"], "fd00::5");
    b.url = "not a url";
    EXPECT_EQ(bookmark_json(b, none)["scheme"], nullptr);

    IconAssignments by_locator;
    by_locator.by_locator[{"bookmark", "bookmark:id1"}] = {"h1", "unverified"};
    // An unverified entry keyed by locator comes out as icon_pending with icon null; the auto
    // entry keyed by id below comes out as icon.
    j = bookmark_json(b, by_locator);
    EXPECT_EQ(j["icon"], nullptr);
    EXPECT_EQ(j["icon_pending"], "h1");
    EXPECT_EQ(j["icon_origin"], "unverified");
    IconAssignments by_id;
    by_id.by_id[{"bookmark", "id1"}] = {"h2", "auto"};
    j = bookmark_json(b, by_id);
    EXPECT_EQ(j["icon"], "h2");
    EXPECT_EQ(j["icon_pending"], nullptr);
    EXPECT_EQ(j["icon_origin"], "auto");
}

TEST(BookmarkIcons, ParentDomains) {
    using V = std::vector<std::string>;
    // The host's own first label is dropped and parents are listed nearest first; a parent needs
    // at least two labels, and a.b.c.d.e shows that no more than two are given.
    EXPECT_EQ(parent_domain_hosts("https://nas.office.home.arpa:8443/app/"),
              (V{"office.home.arpa", "home.arpa"}));
    EXPECT_EQ(parent_domain_hosts("http://nas.home.arpa/"), V{"home.arpa"});
    EXPECT_EQ(parent_domain_hosts("http://a.b.c.d.e/"), (V{"b.c.d.e", "c.d.e"}));
    // A .local name, IPv4 and IPv6 literals and text that is not a url give no parents.
    EXPECT_EQ(parent_domain_hosts("http://nas.local/"), V{});
    EXPECT_EQ(parent_domain_hosts("http://192.168.1.20/"), V{});
    EXPECT_EQ(parent_domain_hosts("http://[fd00::1]/"), V{});
    EXPECT_EQ(parent_domain_hosts("nonsense"), V{});
}

}  // namespace
}  // namespace karvo

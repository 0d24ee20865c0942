/*
 * Exercises the bookmark HTTP routes through app_handlers: create, update, open and delete under
 * /api/bookmarks, plus the icon assignment and icon fetch routes as they apply to bookmarks. Each
 * test drives a route with call and then checks the stored rows directly, holding each database's
 * lock while it reads bookmarks, icons or launchpad pins. Bookmarks are tied to start-page tiles
 * through locators of the form bookmark:<id>; renaming relabels those tiles without a notice,
 * while deleting removes them and publishes a pins notice on start_page_tx. The fake resolver
 * records each name looked up, which shows whether a background icon fetch started.
 */
#include <gtest/gtest.h>

#include <cctype>
#include <map>
#include <mutex>

#include "core/text/uuid_text.hpp"
#include "src/bookmarks/bookmark_store.hpp"
#include "src/fetch/icon_hash.hpp"
#include "src/icons/icon_assignments.hpp"
#include "src/icons/icon_store.hpp"
#include "src/startpage/pin_store.hpp"
#include "tests/src/fetch/fake_resolver.hpp"
#include "tests/src/fetch/scripted_server.hpp"
#include "tests/src/startpage/start_page_route_fixture.hpp"

namespace karvo {
namespace {

// The same shape as the image in the inspection tests: a fixed 24-byte header padded to 64 bytes
// with tag, so each tag gives a distinct icon hash.
std::string bookmark_png(char tag = 'a') {
    std::string bytes("\x89PNG\r\n\x1a\n\0\0\0\x0dIHDR\0\0\0\x20\0\0\0\x20", 24);
    bytes.resize(64, tag);
    return bytes;
}

// A raw HTTP/1.1 response with a matching content-length that closes the connection after the
// body.
std::string bookmark_http(std::string status, std::string type, std::string body) {
    return "HTTP/1.1 " + status + "\r\ncontent-type: " + type +
           "\r\ncontent-length: " + std::to_string(body.size()) + "\r\nconnection: close\r\n\r\n" +
           body;
}

// The bound routes over a state whose fetches only reach loopback through a fake resolver:
// names it does not know fail, so a background icon fetch never leaves the machine.
class BookmarkRoutes : public testing::StartPageRouteTest {
  protected:
    void SetUp() override {
        StartPageRouteTest::SetUp();
        bstate = state();
        // Only one.lan.test resolves, to loopback; other names fail, but asked() still records
        // them.
        resolver = std::make_shared<testing::FakeResolver>(
            std::map<std::string, testing::FakeResolver::Answer>{
                {"one.lan.test", {{"127.0.0.1"}}}});
        bstate.fetch_ctx.resolver = resolver;
        bstate.fetch_ctx.own_addrs =
            std::make_shared<const std::vector<boost::asio::ip::address>>();
        bstate.fetch_ctx.allow_loopback = true;
        handlers = app_handlers(bstate);
    }

    Response create(std::string body) { return call({"POST", "/api/bookmarks", std::move(body)}); }
    Response update(std::string id, std::string body) {
        // The id reaches the handler as a path parameter next to the route pattern, not inside the
        // path text.
        return call({"PUT",
                     "/api/bookmarks/{id}",
                     std::move(body),
                     "application/json",
                     {{"id", std::move(id)}}});
    }
    Response open(std::string id) {
        return call({"POST", "/api/bookmarks/{id}/open", "", "", {{"id", std::move(id)}}});
    }
    Response remove(std::string id) {
        return call({"DELETE", "/api/bookmarks/{id}", "", "", {{"id", std::move(id)}}});
    }
    // Creates a bookmark and returns its id; extra is spliced in after the url field, so it must
    // begin with a comma.
    std::string created_id(const std::string& url, const std::string& extra = "") {
        Response r = create(R"({"url": ")" + url + "\"" + extra + "}");
        EXPECT_EQ(r.status, 201) << r.body;
        return json(r)["id"].get<std::string>();
    }
    // Inserts an image straight into the icons database under the given origin, without going
    // through the routes, and returns its hash; info describes it as a 32 by 32 PNG.
    std::string store_icon(const std::string& bytes, std::string_view origin) {
        std::scoped_lock lock(bstate.icons_db->lock);
        ImageInfo info{"image/png", 32, 32};
        return insert_icon(bstate.icons_db->connection, bytes, info, std::nullopt, origin).value();
    }
    std::vector<Bookmark> listed() {
        std::scoped_lock lock(bstate.bookmarks_db->lock);
        return list_bookmarks(bstate.bookmarks_db->connection).value();
    }
    std::vector<PinRecord> pins() {
        std::scoped_lock lock(bstate.launchpad_db->lock);
        return load_pins(bstate.launchpad_db->connection).value();
    }
    void set_pins(const std::vector<PinRecord>& list) {
        std::scoped_lock lock(bstate.launchpad_db->lock);
        ASSERT_TRUE(replace_pins(bstate.launchpad_db->connection, list));
    }

    AppState bstate;
    std::shared_ptr<testing::FakeResolver> resolver;
};

TEST_F(BookmarkRoutes, CreateAnswersTheBookmarkAndRefusesADuplicate) {
    // The url is trimmed but otherwise kept as typed, while host and the default name are
    // lowercased; a blank alias becomes null.
    Response r = create(R"({"url": " ssh://admin@Backup:2222 ", "alias": "  "})");
    ASSERT_EQ(r.status, 201) << r.body;
    const JsonValue made = json(r);
    const std::string id = made["id"];
    EXPECT_TRUE(core::is_uuid_text(id));
    // Position 14 holds the version digit of canonical UUID text, so this checks for a version-4
    // UUID.
    EXPECT_EQ(id[14], '4');
    // dump writes keys in sorted order, so the whole answer can be compared as text; capability_id
    // is the id with a bookmark: prefix.
    EXPECT_EQ(made.dump(), R"({"alias":null,"capability_id":"bookmark:)" + id +
                               R"(","host":"backup","icon":null,"icon_origin":null,)"
                               R"("icon_pending":null,"id":")" +
                               id +
                               R"(","last_opened_at":null,"name":"backup","open_count":0,)"
                               R"("original_name":"backup","scheme":"ssh",)"
                               R"("url":"ssh://admin@Backup:2222"})");
    // Duplicates are found by exact url text after trimming, so the same address without spaces is
    // refused and the answer carries the first id.
    Response again = create(R"({"url": "ssh://admin@Backup:2222"})");
    EXPECT_EQ(again.status, 409);
    EXPECT_EQ(again.body,
              R"({"error":"duplicate","id":")" + id + R"(","message":"已经有这个地址的书签"})");
    // Another text is another address, even when it means the same.
    EXPECT_EQ(create(R"({"url": "ssh://admin@Backup:2222/"})").status, 201);
    // A refused create stores nothing, so only the two accepted rows remain.
    EXPECT_EQ(create(R"({"url": "a"})").status, 400);
    EXPECT_EQ(listed().size(), 2u);
    // None of these creates looked up a name, so no icon fetch went out for the ssh addresses.
    EXPECT_TRUE(resolver->asked().empty());
}

TEST_F(BookmarkRoutes, UpdateChecksTheBodyFirstAndReplacesFieldsWholesale) {
    // The body is checked before the id is looked up: an empty object gives 400 for an unknown id,
    // and a valid body gives 404.
    EXPECT_EQ(update("no-such", "{}").status, 400);
    Response unknown = update("no-such", R"({"url": "ssh://x"})");
    EXPECT_EQ(unknown.status, 404);
    EXPECT_EQ(json(unknown)["message"], "没有这个书签");

    const std::string a = created_id("ssh://nas", R"(, "name": "Storage", "alias": "Box")");
    const std::string b = created_id("ssh://other");
    // Update replaces every field: the alias that was left out is cleared, while the given name is
    // kept.
    Response same = update(a, R"({"url": "ssh://nas", "name": "Storage"})");
    ASSERT_EQ(same.status, 200) << same.body;
    EXPECT_EQ(json(same)["alias"], nullptr);
    EXPECT_EQ(json(same)["name"], "Storage");
    // With name also left out, the name falls back to the host.
    Response bare = update(a, R"({"url": "ssh://nas"})");
    EXPECT_EQ(json(bare)["name"], "nas");

    // Moving a onto b's url is refused with b's id, and a keeps its old url.
    Response clash = update(a, R"({"url": "ssh://other"})");
    EXPECT_EQ(clash.status, 409);
    EXPECT_EQ(json(clash)["id"], b);
    std::scoped_lock lock(bstate.bookmarks_db->lock);
    EXPECT_EQ(get_bookmark(bstate.bookmarks_db->connection, a).value()->url, "ssh://nas");
}

TEST_F(BookmarkRoutes, OpenCountsAndUnknownIdsAnswerMissing) {
    const std::string id = created_id("ssh://nas");
    // Each open answers with the id and url and raises open_count, so two opens give 2 and set
    // last_opened_at.
    EXPECT_EQ(open(id).body, R"({"id":")" + id + R"(","url":"ssh://nas"})");
    EXPECT_EQ(open(id).status, 200);
    EXPECT_EQ(listed()[0].open_count, 2);
    EXPECT_TRUE(listed()[0].last_opened_at);
    EXPECT_EQ(open("nope").status, 404);
    std::string upper = id;
    for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    // Ids are looked up exactly as given.
    EXPECT_EQ(open(upper).status, 404);
}

TEST_F(BookmarkRoutes, RenameRelabelsTilesAndDeleteDropsTilesAndIcon) {
    const std::string id = created_id("ssh://nas", R"(, "name": "nas")");
    const std::string other = created_id("ssh://other");
    const std::string hash = store_icon(bookmark_png(), "upload");
    // Assigns the uploaded icon to the bookmark through the route, so the delete below can be seen
    // removing that assignment.
    ASSERT_EQ(call({"PUT", "/api/icons/assignments",
                    R"({"target_kind": "bookmark", "target_id": ")" + id + R"(", "hash": ")" +
                        hash + "\"}"})
                  .status,
              200);
    // Builds a pin for bookmark bid whose locator has the bookmark: prefix and whose last shown
    // name is name.
    const auto tile = [](const std::string& bid, std::string name) {
        return PinRecord{"bookmark:" + bid, "bookmark:" + bid,      "ssh",
                         std::move(name),   "2026-01-02T03:04:05Z", ""};
    };
    // id's tile appears twice, which shows that every matching tile is changed, not only the
    // first.
    set_pins({tile(id, "nas"), tile(other, "other"), tile(id, "nas")});
    // Subscribed before the changes, so any notice from the rename or the delete waits in notices.
    auto notices = bstate.start_page_tx.subscribe();

    // The alias becomes the shown name on both of id's tiles, while other's tile keeps its name,
    // and the rename publishes no notice.
    ASSERT_EQ(update(id, R"({"url": "ssh://nas", "alias": "Storage"})").status, 200);
    const auto relabelled = pins();
    EXPECT_EQ(relabelled[0].last_name, "Storage");
    EXPECT_EQ(relabelled[1].last_name, "other");
    EXPECT_EQ(relabelled[2].last_name, "Storage");
    EXPECT_FALSE(notices.try_recv());

    // Delete removes id's two tiles and its icon assignment and publishes exactly one notice
    // starting with pins; the image itself stays stored.
    EXPECT_EQ(remove(id).body, R"({"id":")" + id + R"(","ok":true})");
    const auto kept = pins();
    ASSERT_EQ(kept.size(), 1u);
    EXPECT_EQ(kept[0].locator, "bookmark:" + other);
    auto notice = notices.try_recv();
    ASSERT_TRUE(notice);
    EXPECT_EQ(notice->rfind("pins ", 0), 0u);
    EXPECT_FALSE(notices.try_recv());
    {
        std::scoped_lock lock(bstate.icons_db->lock);
        EXPECT_TRUE(load_icon_assignments(bstate.icons_db->connection).value().empty());
        EXPECT_TRUE(stored_icon(bstate.icons_db->connection, hash).value());
    }
    // A second delete finds nothing and answers 404.
    EXPECT_EQ(remove(id).status, 404);
    // No tile pointed at it: no notice.
    EXPECT_EQ(remove(created_id("ssh://third")).status, 200);
    EXPECT_FALSE(notices.try_recv());
}

TEST_F(BookmarkRoutes, AKnownIconIsAssignedAtCreateUnderItsOrigin) {
    // An icon stored as unverified is attached at create but reported as icon_pending rather than
    // icon, together with its origin.
    const std::string pending = store_icon(bookmark_png('p'), "unverified");
    Response r = create(R"({"url": "http://unknown.lan.test/", "icon": ")" + pending + "\"}");
    ASSERT_EQ(r.status, 201);
    EXPECT_EQ(json(r)["icon"], nullptr);
    EXPECT_EQ(json(r)["icon_pending"], pending);
    EXPECT_EQ(json(r)["icon_origin"], "unverified");
    // A known icon starts no fetch: the page's name was never looked up.
    EXPECT_TRUE(resolver->asked().empty());

    // An unknown hash starts the fetch; it finds nothing and leaves no icon.
    Response fetched =
        create(R"({"url": "http://two.lan.test/", "icon": ")" + std::string(64, 'b') + "\"}");
    EXPECT_EQ(json(fetched)["icon"], nullptr);
    const auto asked = resolver->asked();
    ASSERT_FALSE(asked.empty());
    EXPECT_EQ(asked.front(), "two.lan.test:80");
}

TEST_F(BookmarkRoutes, IconFetchRouteKeepsAnUploadAndReplacesAnAutoIcon) {
    const std::string upload = store_icon(bookmark_png('u'), "upload");
    const std::string auto_icon = store_icon(bookmark_png('v'), "auto");
    // Four answers, page then image, serve two fetches; both pages link the same touch icon, so
    // both fetches find the n image.
    testing::ScriptedServer server(
        {{bookmark_http("200 OK", "text/html", "<link rel=apple-touch-icon href=/i.png>")},
         {bookmark_http("200 OK", "image/png", bookmark_png('n'))},
         {bookmark_http("200 OK", "text/html", "<link rel=apple-touch-icon href=/i.png>")},
         {bookmark_http("200 OK", "image/png", bookmark_png('n'))}});
    const std::string page = "http://one.lan.test:" + std::to_string(server.port()) + "/";
    // Both bookmarks point at the same server; the trailing x keeps the second url distinct so it
    // is not a duplicate.
    const std::string kept = created_id(page, R"(, "icon": ")" + upload + "\"");
    const std::string replaced = created_id(page + "x", R"(, "icon": ")" + auto_icon + "\"");
    // Creating with a known icon fetched nothing, so the server saw no connections.
    EXPECT_EQ(server.connections(), 0);

    const auto fetch = [&](const std::string& id) {
        return call({"POST", "/api/icons/fetch", R"({"capability_id": "bookmark:)" + id + "\"}"});
    };
    Response first = fetch(kept);
    ASSERT_EQ(first.status, 200) << first.body;
    // The bookmark with an uploaded icon keeps it: the fetched image is reported by hash and
    // source url but is not assigned.
    EXPECT_EQ(json(first)["assigned"], false);
    EXPECT_EQ(json(first)["kept_upload"], true);
    EXPECT_EQ(json(first)["hash"], icon_hash(bookmark_png('n')));
    EXPECT_EQ(json(first)["source_url"], page + "i.png");

    Response second = fetch(replaced);
    ASSERT_EQ(second.status, 200) << second.body;
    // The auto icon is replaced by the fetched image with origin auto, as the assignments read
    // back below confirm.
    EXPECT_EQ(json(second)["assigned"], true);
    EXPECT_EQ(json(second)["origin"], "auto");
    const auto icons = icon_assignments(bstate.icons_db);
    EXPECT_EQ(icons.get("bookmark", kept, "")->hash, upload);
    EXPECT_EQ(icons.get("bookmark", replaced, "")->hash, icon_hash(bookmark_png('n')));

    const std::string ssh = created_id("ssh://nas");
    // An ssh bookmark has no web page to fetch from, and a well-formed id with no bookmark gives
    // 404.
    EXPECT_EQ(json(fetch(ssh))["error"], "no_web_endpoint");
    EXPECT_EQ(fetch("00000000-0000-4000-8000-000000000000").status, 404);
}

}  // namespace
}  // namespace karvo

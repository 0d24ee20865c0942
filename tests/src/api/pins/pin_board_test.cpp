/*
 * Drives the launchpad pin board through its save, view and event-stream paths against a fixture
 * world. Each save goes first through check_pin_save, whose refusal is returned as the response;
 * only a checked input reaches save_pin_board. The view comes from get_launchpad, and stored rows
 * are read back through load_pins under the launchpad database lock. Saves raise a revision and
 * publish a start-page notice, while a view that re-binds pins to renumbered capabilities rewrites
 * rows without doing either. The stream test reads frames from a streaming response on an
 * io_context that must be restarted between runs.
 */
#include <gtest/gtest.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/use_future.hpp>
#include <mutex>
#include <string>
#include <vector>

#include "src/api/pins/pin_board_save.hpp"
#include "src/api/pins/pin_board_view.hpp"
#include "src/app/app_routes.hpp"
#include "src/http/body_stream.hpp"
#include "src/startpage/appearance_record.hpp"
#include "src/startpage/pin_store.hpp"
#include "src/startpage/start_page_notices.hpp"
#include "tests/src/api/views/view_fixture.hpp"

namespace karvo {
namespace {

using core::CapabilityId;
using core::EntityId;

class PinBoard : public testing::ViewFixture {
  protected:
    // Every fixture world starts with entity 1, named nas and keyed by the test MAC, plus
    // capability 10 with natural key http:80; the tests below rely on these ids and on that key
    // forming the stored locator.
    void SetUp() override {
        ViewFixture::SetUp();
        core::Entity nas;
        nas.id = EntityId{1};
        nas.display_name = "nas";
        nas.identity_keys = {{core::KeyClass::Mac, testing::kMac}};
        world.entities[nas.id] = nas;
        add_capability(10, "http:80", "NAS admin", "http");
    }

    void add_capability(core::u128 id, std::string key, std::string name, std::string scheme) {
        core::Capability c;
        c.id = CapabilityId{id};
        c.entity_id = EntityId{1};
        c.natural_key = std::move(key);
        c.kind = core::CapabilityKind::Administration;
        c.name = std::move(name);
        core::Endpoint e;
        e.scheme = std::move(scheme);
        e.host = "10.0.0.5";
        c.endpoints.push_back(e);
        world.capabilities[c.id] = c;
    }

    // A refusal from the checker is returned unchanged, so tests compare its status and body the
    // same way as for a refused save.
    Response save(std::string_view body) {
        auto input = check_pin_save(body);
        if (!input) return std::move(input.error());
        return save_pin_board(state(), world, *input);
    }

    // Records a failure when the view fails and then returns an empty JsonValue, so later field
    // checks fail rather than crash.
    JsonValue board() {
        auto view = get_launchpad(state(), world);
        EXPECT_TRUE(view) << view.error();
        return view ? *view : JsonValue();
    }

    // Holds the launchpad database lock while loading; value() throws if loading fails, which
    // fails the test.
    std::vector<PinRecord> stored() {
        std::scoped_lock lock(state().launchpad_db->lock);
        return load_pins(state().launchpad_db->connection).value();
    }

    static JsonValue body_of(const Response& r) { return JsonValue::parse(r.body); }
};

// A save without a revision skips the staleness check. Subscribing before the save lets the notice
// it publishes be read back at once with try_recv.
TEST_F(PinBoard, EmptyBoardThenSaveRaisesTheRevisionAndPublishes) {
    EXPECT_EQ(board().dump(), R"({"pins":[],"revision":0})");
    auto notices = state().start_page_tx.subscribe();
    Response r = save(R"({"pins":[]})");
    EXPECT_EQ(r.status, 200);
    EXPECT_EQ(r.body, R"({"pins":[],"revision":1})");
    auto notice = notices.try_recv();
    ASSERT_TRUE(notice);
    EXPECT_EQ(*notice, "pins 1");
}

TEST_F(PinBoard, CapabilityTileAndStaleRevision) {
    // The two pins name the same capability as +10 and 10, and both are kept: the id is normalised
    // to 10, while duplicates are caught only on the raw text. The second pin asks for ssh, which
    // capability 10 does not offer, and has a padded section.
    Response r = save(R"({"revision":0,"pins":[{"capability_id":"+10","scheme":"http"},)"
                      R"({"capability_id":"10","section":" Work ","scheme":"ssh"}]})");
    ASSERT_EQ(r.status, 200) << r.body;
    const JsonValue body = body_of(r);
    ASSERT_EQ(body["pins"].size(), 2u);
    const JsonValue& tile = body["pins"][0];
    EXPECT_EQ(tile["capability_id"], "10");
    EXPECT_EQ(tile["entity_id"], "1");
    EXPECT_EQ(tile["entity_name"], "nas");
    EXPECT_EQ(tile["group"], "network");
    EXPECT_EQ(tile["kind"], "administration");
    EXPECT_EQ(tile["missing"], false);
    EXPECT_EQ(tile["name"], "NAS admin");
    EXPECT_EQ(tile["presence"], "current");
    EXPECT_EQ(tile["scheme"], "http");
    // A pin without a section comes back with an empty section; the second pin's section is
    // trimmed.
    EXPECT_EQ(tile["section"], "");
    EXPECT_TRUE(tile.contains("icon") && tile.contains("icon_origin") &&
                tile.contains("icon_pending"));
    EXPECT_EQ(body["pins"][1]["section"], "Work");
    EXPECT_EQ(body["pins"][1]["scheme"], nullptr);  // ssh is not offered
    const auto rows = stored();
    // The locator joins the entity's MAC key and the capability's natural key, which is what lets
    // a pin survive a change of capability id.
    EXPECT_EQ(rows[0].locator, "mac:" + std::string(testing::kMac) + "#http:80");
    // A scheme the capability does not offer is stored as no scheme at all.
    EXPECT_EQ(rows[1].scheme, std::nullopt);
    // Pins created in one save share a single creation time.
    EXPECT_EQ(rows[0].created_at, rows[1].created_at);

    // The board is now at revision 1, so a save claiming revision 0 is refused with 409 and the
    // current revision in the body.
    Response stale = save(R"({"revision":0,"pins":[]})");
    EXPECT_EQ(stale.status, 409);
    EXPECT_EQ(
        stale.body,
        R"({"error":"superseded","message":"启动台已经在别处改过，请重新载入","revision":1})");
    // The array form with a null revision is accepted without a staleness check.
    EXPECT_EQ(save(R"([null,[]])").status, 200);
}

TEST_F(PinBoard, RevisionsAtTheEndsOfTheRangeAreStale) {
    // Each value fits in a signed 64-bit integer, so the checker accepts it. None equals the
    // current revision 0, so the save answers 409 reporting 0.
    for (const char* revision : {"-1", "-9223372036854775808", "9223372036854775807"}) {
        Response r = save(std::string(R"({"pins":[],"revision":)") + revision + "}");
        EXPECT_EQ(r.status, 409) << revision;
        EXPECT_EQ(body_of(r)["revision"], 0) << revision;
    }
    // One past the 64-bit maximum is refused by the checker as a bad request, with the same body
    // as a request lacking pins, and nothing is written.
    Response outside = save(R"({"revision":9223372036854775808,"pins":[]})");
    EXPECT_EQ(outside.status, 400);
    EXPECT_EQ(outside.body, R"({"error":"bad_request","message":"需要 pins 列表"})");
    EXPECT_EQ(board()["revision"], 0);
}

TEST_F(PinBoard, PinsFollowTheirCapabilityToANewId) {
    ASSERT_EQ(save(R"({"pins":[{"capability_id":"10","scheme":"http"}]})").status, 200);
    const std::string created = stored()[0].created_at;
    // The world rebuilt the capability under another id with another name.
    world.capabilities.erase(CapabilityId{10});
    add_capability(20, "http:80", "Admin", "http");
    auto notices = state().start_page_tx.subscribe();
    // Reading the board finds the pin's locator under capability 20 and rewrites the row with the
    // new id and last name, keeping the scheme and creation time. This write neither raises the
    // revision nor publishes a notice.
    const JsonValue view = board();
    EXPECT_EQ(view["revision"], 1);
    EXPECT_EQ(view["pins"][0]["capability_id"], "20");
    EXPECT_EQ(view["pins"][0]["last_name"], "Admin");
    const auto rows = stored();
    EXPECT_EQ(rows[0].capability_id, "20");
    EXPECT_EQ(rows[0].last_name, "Admin");
    EXPECT_EQ(rows[0].scheme, "http");
    EXPECT_EQ(rows[0].created_at, created);
    EXPECT_FALSE(notices.try_recv().has_value());

    // Gone for good: the tile stays as missing and is kept through a save.
    world.capabilities.clear();
    // With the capability gone, the view still shows the pin, marked missing and named by its
    // stored last name.
    const JsonValue missing = board()["pins"][0];
    EXPECT_EQ(missing.dump(),
              R"({"capability_id":"20","last_name":"Admin","missing":true,"name":"Admin",)"
              R"("position":0,"scheme":"http","section":""})");
    // A save may still name the missing capability 20. The omitted scheme keeps the stored http,
    // and the creation time is unchanged.
    ASSERT_EQ(save(R"({"pins":[{"capability_id":"20","section":"x"}]})").status, 200);
    EXPECT_EQ(stored()[0].created_at, created);
    EXPECT_EQ(stored()[0].section, "x");
    EXPECT_EQ(stored()[0].scheme, "http");
}

TEST_F(PinBoard, UnknownTargetsAndOrder) {
    struct Case {
        const char* body;
        int status;
        const char* message;
    };
    // A bookmark id that is not well formed gets the same unknown-entry message as an unknown
    // capability. Both spellings of a well-formed id reach the bookmark lookup and get the
    // bookmark message.
    const std::vector<Case> cases = {
        {R"({"pins":[{"capability_id":"99"}]})", 404, "没有这个入口"},
        {R"({"pins":[{"capability_id":"bookmark:nope"}]})", 404, "没有这个入口"},
        {R"({"pins":[{"capability_id":"bookmark:6f9619ff-8b86-d011-b42d-00c04fc964ff"}]})", 404,
         "没有这个书签"},
        {R"({"pins":[{"capability_id":"bookmark:{6F9619FF8B86D011B42D00C04FC964FF}"}]})", 404,
         "没有这个书签"},
    };
    for (const auto& c : cases) {
        Response r = save(c.body);
        EXPECT_EQ(r.status, c.status) << c.body;
        EXPECT_EQ(body_of(r)["message"], c.message) << c.body;
    }
    EXPECT_EQ(board()["revision"], 0);  // nothing written

    add_capability(11, "ssh:22", "Shell", "ssh");
    add_capability(12, "smb:445", "Share", "smb");
    // Pins 10 and 12 share section b while 11 has none.
    ASSERT_EQ(save(R"({"pins":[{"capability_id":"10","section":"b"},{"capability_id":"11"},)"
                   R"({"capability_id":"12","section":"b"}]})")
                  .status,
              200);
    std::vector<std::string> ids;
    for (const auto& pin : stored()) ids.push_back(pin.capability_id);
    // The stored order puts the pin without a section first, while 10 stays ahead of 12 within
    // section b.
    EXPECT_EQ(ids, (std::vector<std::string>{"11", "10", "12"}));
}

TEST(PinSaveChecks, RefusalsInOrder) {
    // Builds a body with count pins whose ids run from 0. Given a section prefix, sections cycle
    // through 13 values, so 12 pins use 12 distinct sections and 13 pins use 13.
    const auto pins = [](int count, const std::string& section = "") {
        std::string body = R"({"pins":[)";
        for (int i = 0; i < count; ++i) {
            if (i) body += ",";
            body += R"({"capability_id":")" + std::to_string(i) + R"(","section":")" +
                    (section.empty() ? "" : section + std::to_string(i % 13)) + R"("})";
        }
        return body + "]}";
    };
    // Twenty-four characters of several bytes each are accepted while 25 ASCII characters are
    // refused, so the section limit counts characters, not bytes.
    const std::string chinese24 = [] {
        std::string s;
        for (int i = 0; i < 24; ++i) s += "组";
        return s;
    }();
    struct Case {
        std::string body;
        std::string code;  // "" for accepted
    };
    // Cases run against the checker alone. A revision must be an integer within the signed 64-bit
    // range, not a float, exponent, string or boolean; unknown keys and a null section are
    // refused. The limits are 64 pins, 24 characters per section and 12 distinct sections.
    // Whitespace inside a section is refused, while leading and trailing tab, space and U+0085 are
    // trimmed away.
    const std::vector<Case> cases = {
        {"{}", "bad_request"},
        {R"({"pins":[],"revision":-1})", ""},
        {R"({"pins":[],"revision":9223372036854775807})", ""},
        {R"({"pins":[],"revision":9223372036854775808})", "bad_request"},
        {R"({"pins":[],"revision":-9223372036854775809})", "bad_request"},
        {R"({"pins":[],"revision":1.5})", "bad_request"},
        {R"({"pins":[],"revision":1e3})", "bad_request"},
        {R"({"pins":[],"revision":"3"})", "bad_request"},
        {R"({"pins":[],"revision":true})", "bad_request"},
        {R"({"pins":[],"extra":1})", "bad_request"},
        {R"({"pins":[{"capability_id":"1","section":null}]})", "bad_request"},
        {pins(64), ""},
        {pins(65), "too_many"},
        {R"({"pins":[{"capability_id":"42"},{"capability_id":"42"}]})", "duplicate"},
        {R"({"pins":[{"capability_id":"42"},{"capability_id":"+42"}]})", ""},
        {R"({"pins":[{"capability_id":"1","section":"aaaaaaaaaaaaaaaaaaaaaaaa"}]})", ""},
        {R"({"pins":[{"capability_id":"1","section":"aaaaaaaaaaaaaaaaaaaaaaaaa"}]})",
         "bad_section"},
        {R"({"pins":[{"capability_id":"1","section":")" + chinese24 + R"("}]})", ""},
        {R"({"pins":[{"capability_id":"1","section":"a\tb"}]})", "bad_section"},
        {R"({"pins":[{"capability_id":"1","section":"a\u0085b"}]})", "bad_section"},
        {R"({"pins":[{"capability_id":"1","section":"\t ab\u0085"}]})", ""},
        {pins(12, "s"), ""},
        {pins(13, "s"), "too_many_sections"},
    };
    for (const auto& c : cases) {
        auto checked = check_pin_save(c.body);
        if (c.code.empty()) {
            EXPECT_TRUE(checked) << c.body;
        } else {
            ASSERT_FALSE(checked) << c.body;
            EXPECT_EQ(JsonValue::parse(checked.error().body)["error"], c.code) << c.body;
        }
    }
    // Trimming also removes the ideographic space U+3000, leaving x.
    EXPECT_EQ(
        check_pin_save(R"({"pins":[{"capability_id":"1","section":" x\u3000"}]})")->pins[0].section,
        "x");
}

TEST_F(PinBoard, EventStreamReadyFrameThenNotices) {
    {
        // Writing one appearance row moves the appearance revision to 1, which the ready frame
        // must report.
        std::scoped_lock lock(state().appearance_store->lock);
        ASSERT_TRUE(write_appearance_row(state().appearance_store->value, "karvo", "dark"));
    }
    const HandlerMap handlers = app_handlers(state());
    Request request;
    request.method = "GET";
    boost::asio::io_context io;
    // Running the handler to completion yields a response whose stream is then read separately.
    auto answer = boost::asio::co_spawn(
        io, handlers.at({"GET", "/api/projections/start-page/events"}).handler(request),
        boost::asio::use_future);
    io.run();
    Response r = answer.get();
    ASSERT_TRUE(r.stream);
    // Published after the stream is open, so it arrives as the frame after the ready frame.
    publish_start_page_notice(state().start_page_tx, "pins", 7);
    std::vector<std::string> frames;
    boost::asio::co_spawn(
        io,
        [&]() -> boost::asio::awaitable<void> {
            // next() yields an optional; value_or records an ended stream as an empty string,
            // which fails the comparison.
            for (int i = 0; i < 2; ++i) frames.push_back((co_await r.stream->next()).value_or(""));
        },
        boost::asio::detached);
    // run() returned once its work was done, so the context must be restarted before it can run
    // the reading coroutine.
    io.restart();
    io.run();
    EXPECT_EQ(frames, (std::vector<std::string>{
                          "event: projection\ndata: "
                          R"({"appearance_revision":1,"kind":"ready","locale_revision":0})"
                          "\n\n",
                          "event: projection\ndata: "
                          R"({"kind":"pins","revision":7})"
                          "\n\n"}));
}

}  // namespace
}  // namespace karvo

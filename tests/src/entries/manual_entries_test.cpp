/*
 * End-to-end tests of the manual-entry routes, run through `EntryRouteTest`. Each route is called
 * as the server would call it, and the effects are checked in the `manual_pins` table, the world
 * snapshot, the start-page pin store and the device groups. Ids travel as decimal 128-bit numbers
 * in strings.
 */
#include "src/entries/manual_entries.hpp"

#include <gtest/gtest.h>

#include <mutex>

#include "src/actor/world_snapshot.hpp"
#include "src/candidates/lan_networks.hpp"
#include "src/names/device_keys.hpp"
#include "src/names/names_store.hpp"
#include "src/platform/read_routes.hpp"
#include "src/startpage/pin_store.hpp"
#include "tests/src/entries/entry_route_fixture.hpp"

namespace karvo {
namespace {

class ManualEntries : public testing::EntryRouteTest {
  protected:
    // Returns every row of `manual_pins` in insertion order as kind and `retired_at`; a retired
    // pin has a value, a live pin has `nullopt`. It takes the database lock for the query.
    std::vector<std::pair<std::string, std::optional<std::string>>> pins() {
        auto& db = *state.manual_pins_db;
        std::scoped_lock lock(db.lock);
        auto stmt =
            db.connection.prepare("SELECT kind, retired_at FROM manual_pins ORDER BY rowid");
        std::vector<std::pair<std::string, std::optional<std::string>>> rows;
        while (*stmt->step()) rows.emplace_back(*stmt->text(0), *stmt->optional_text(1));
        return rows;
    }
    // Looks the observation up in the latest snapshot and returns the pin of its first `Entry`
    // attribute, or an empty string if there is none. `at` throws if the id is not in the
    // snapshot.
    std::string pin_of(const std::string& observation_id) {
        const auto snapshot = state.snapshot_slot->peek();
        const auto& o =
            snapshot->world.observations.at(core::ObservationId(*core::parse_u128(observation_id)));
        for (const auto& a : o.payload) {
            if (const auto* e = core::attribute_if<core::attr::Entry>(a)) return e->pin;
        }
        return {};
    }
    static void expect_reject(const Response& r, std::uint16_t status, const char* code) {
        EXPECT_EQ(r.status, status) << r.body;
        EXPECT_EQ(JsonValue::parse(r.body)["error"], code) << r.body;
    }
};

// The create with `"mode": "new"` allocates two pins. The edit that moves the port makes a new
// observation but keeps the capability id. The edit through the old id is then refused as
// `superseded` and names the current id. Repeating the current fingerprint returns the same id and
// revision. The removal retires only the entry's pin.
TEST_F(ManualEntries, LifecycleWithStaleEditAndRetirement) {
    const Response made =
        create(R"({"url": "ssh://nas.local", "host": {"mode": "new", "label": "NAS"}})");
    ASSERT_EQ(made.status, 200) << made.body;
    const JsonValue saved = json(made);
    ASSERT_TRUE(saved["observation_id"].is_string());
    ASSERT_TRUE(saved["capability_id"].is_string());
    const std::string first = saved["observation_id"];
    const std::string pin = pin_of(first);
    // The entry's pin first, then the new host's.
    ASSERT_EQ(pins().size(), 2U);
    EXPECT_EQ(pins()[0].first, "capability");
    EXPECT_EQ(pins()[1].first, "host");

    // A start-page pin that points at the entry, beside another.
    {
        // Points a start-page pin at the entry through the `"manual:" + pin` locator, so the
        // removal below has a pin to drop; the bookmark pin must survive.
        auto& db = *state.launchpad_db;
        std::scoped_lock lock(db.lock);
        ASSERT_TRUE(
            replace_pins(db.connection,
                         {PinRecord{saved["capability_id"], "manual:" + pin, "ssh", "NAS", "t", ""},
                          PinRecord{"bookmark:1", "bookmark:1", std::nullopt, "b", "t", ""}}));
    }

    const Response moved =
        edit(first, R"({"url": "ssh://nas.local:2222", "host": {"mode": "keep"}})");
    ASSERT_EQ(moved.status, 200) << moved.body;
    const std::string second = json(moved)["observation_id"];
    EXPECT_NE(second, first);
    EXPECT_EQ(json(moved)["capability_id"], saved["capability_id"]);
    EXPECT_EQ(pins().size(), 2U);  // an edit with "keep" makes no pin

    const Response stale = edit(first, R"({"url": "ssh://nas.local:2200"})");
    EXPECT_EQ(stale.status, 409);
    EXPECT_EQ(json(stale)["error"], "superseded");
    EXPECT_EQ(json(stale)["observation_id"], second);
    EXPECT_TRUE(json(stale)["revision"].is_number());

    // The same fingerprint changes nothing.
    const Response same =
        edit(second, R"({"url": "ssh://nas.local:2222", "host": {"mode": "keep"}})");
    ASSERT_EQ(same.status, 200) << same.body;
    EXPECT_EQ(json(same)["observation_id"], second);
    EXPECT_EQ(json(same)["revision"], json(moved)["revision"]);

    // Subscribes before the removal so the notice that follows it is caught.
    auto notices = state.start_page_tx.subscribe();
    const Response gone = remove(second);
    ASSERT_EQ(gone.status, 200) << gone.body;
    EXPECT_TRUE(json(gone)["observation_id"].is_null());
    EXPECT_TRUE(json(gone)["capability_id"].is_null());
    EXPECT_TRUE(json(gone)["revision"].is_number());
    // The pin is retired after the response comes back, so the test polls for it.
    ASSERT_TRUE(testing::eventually([&] { return pins()[0].second.has_value(); }));
    EXPECT_FALSE(pins()[1].second);  // the host pin stays live
    std::vector<PinRecord> board;
    ASSERT_TRUE(testing::eventually([&] {
        auto& db = *state.launchpad_db;
        std::scoped_lock lock(db.lock);
        board = load_pins(db.connection).value();
        return board.size() == 1;
    }));
    EXPECT_EQ(board[0].locator, "bookmark:1");
    auto notice = notices.try_recv();
    ASSERT_TRUE(notice);
    EXPECT_TRUE(notice->starts_with("pins ")) << *notice;
    // Exactly one notice, which begins with `"pins "`, is sent for the removal.
    EXPECT_FALSE(notices.try_recv());

    // Once the entry is removed, both remove and edit on its id answer 409 with a null
    // `observation_id`.
    const Response again = remove(second);
    EXPECT_EQ(again.status, 409);
    EXPECT_TRUE(json(again)["observation_id"].is_null());
    const Response after = edit(second, R"({"url": "ssh://nas.local"})");
    EXPECT_EQ(after.status, 409);
    EXPECT_TRUE(json(after)["observation_id"].is_null());
}

// Input checks that refuse a request. `host_required` comes before any pin is allocated. The 422
// for a public address comes after the entry's pin is allocated, and that pin is not retired.
// `bad_id` covers non-numbers, negatives and 2^128, which is one past the largest 128-bit value. A
// well-formed unknown id gives 404.
TEST_F(ManualEntries, RefusalsBeforeTheWorld) {
    expect_reject(create(R"({"url": "ssh://nas.local", "host": {"mode": "keep"}})"), 400,
                  "host_required");
    EXPECT_TRUE(pins().empty());
    expect_reject(create(R"({"url": "ssh://nas.local", "pin": "x"})"), 400, "pin_forbidden");
    expect_reject(create("{"), 400, "bad_json");
    // A refused address leaves the entry's pin allocated.
    expect_reject(create(R"({"url": "https://8.8.8.8"})"), 422, "use_bookmark");
    ASSERT_EQ(pins().size(), 1U);
    EXPECT_FALSE(pins()[0].second);

    expect_reject(edit("abc", R"({"url": "ssh://nas.local"})"), 400, "bad_id");
    expect_reject(remove("-1"), 400, "bad_id");
    expect_reject(remove("340282366920938463463374607431768211456"), 400, "bad_id");
    expect_reject(remove("987654321"), 404, "missing");
    expect_reject(edit("987654321", R"({"url": "ssh://nas.local"})"), 404, "missing");
}

// `/api/observations/manual` makes an observation without an `Entry` attribute, which the entry
// routes refuse as `not_manual`.
TEST_F(ManualEntries, EditOfADiscoveredObservationIsNotManual) {
    // A manual observation without an Entry stands in for any other kind.
    const Response made =
        call("POST", "/api/observations/manual", R"({"hostname": "printer", "label": "Printer"})");
    ASSERT_EQ(made.status, 200) << made.body;
    const std::string id = json(made)["observation_id"];
    expect_reject(edit(id, R"({"url": "ssh://nas.local"})"), 400, "not_manual");
    expect_reject(remove(id), 400, "not_manual");
}

// A fresh channel's sender whose receiver is thrown away with the temporary stands for a world
// that no longer reads. `post_manual_entry` is called directly with that copied state and must
// answer 503.
TEST_F(ManualEntries, AStoppedWorldAnswers503) {
    ASSERT_EQ(create(R"({"url": "ssh://nas.local"})").status, 200);
    AppState stopped = state;
    stopped.world_tx = make_channel<WorldMessage>().sender;
    boost::asio::io_context io;
    auto got = boost::asio::co_spawn(
        io, post_manual_entry(stopped, R"({"url": "ssh://box.local"})"), boost::asio::use_future);
    io.run();
    const Response r = got.get();
    EXPECT_EQ(r.status, 503);
    EXPECT_EQ(json(r), JsonValue::parse(R"({"error": "stopped", "message": "服务正在停止"})"));
}

// A new host reached through a router is put in the `"external"` group. A second entry at the same
// address reuses that host, so only one host pin exists, and it leaves a group set by hand
// unchanged.
TEST_F(ManualEntries, ANewHostBehindARouterJoinsAGroup) {
    const auto address = *core::parse_ip_addr("10.213.7.9");
    const std::vector<boost::asio::ip::address> own;
    // Skips when the address falls inside a network routed from this machine, because the host
    // would then not be behind a router.
    if (in_interface_networks(interface_networks(read_routes(), own, false), address.v4_bytes())) {
        GTEST_SKIP() << "10.213.7.9 is on a network of this machine";
    }
    const Response made = create(R"({"url": "ssh://10.213.7.9"})");
    ASSERT_EQ(made.status, 200) << made.body;
    const JsonValue saved = json(made);
    const auto snapshot = state.snapshot_slot->peek();
    const auto& capability = snapshot->world.capabilities.at(
        core::CapabilityId(*core::parse_u128(saved["capability_id"].get<std::string>())));
    const std::string key = device_key(snapshot->world.entities.at(capability.entity_id));
    EXPECT_EQ(load_device_groups(*state.names_db).at(key), "external");

    // A second entry at the address shares the host and leaves its group alone.
    {
        std::scoped_lock lock(state.names_db->lock);
        ASSERT_TRUE(set_device_group(state.names_db->connection, key, "nas"));
    }
    const Response second = create(R"({"url": "http://10.213.7.9:8080"})");
    ASSERT_EQ(second.status, 200) << second.body;
    EXPECT_EQ(load_device_groups(*state.names_db).at(key), "nas");
    EXPECT_EQ(pins().size(), 3U);  // two entries, one host
}

}  // namespace
}  // namespace karvo

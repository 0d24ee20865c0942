/*
 * Tests the cached state and capabilities answers: a CachedAnswer keeps the bytes it built keyed
 * by the inputs read_answer_inputs gathers and by a window of time, and a lookup with changed
 * inputs or a clock outside the window finds nothing. The fixture builds one device with one HTTPS
 * endpoint, backed by an observation live from kBuilt to kExpiry that announces a denied SSH
 * service. Each check builds through the cache and compares against state_text or
 * capabilities_body computed fresh. Snapshots are published explicitly, so world edits count only
 * after publish.
 */
#include "src/api/views/cached_answer.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "src/names/names_store.hpp"
#include "src/api/state/state_routes.hpp"
#include "src/api/state/state_view.hpp"
#include "src/api/views/capability_routes.hpp"
#include "tests/src/api/views/view_fixture.hpp"

using namespace karvo;
using namespace karvo::core::test;

namespace {

// The build time is 1,000,000 s and the expiry 100 s later, at 1,000,100 s.
const core::Timestamp kBuilt = core::Timestamp::from_seconds(1'000'000);
const core::Timestamp kExpiry = kBuilt.plus_seconds(100);

}  // namespace

// A device with a web page whose report expires at kExpiry: the answer reads the clock only
// through that.
class CachedAnswerTest : public karvo::testing::ViewFixture {
  protected:
    void SetUp() override {
        ViewFixture::SetUp();
        add_entity(world, 1, 0, {mac(karvo::testing::kMac)}).display_name = "NAS";
        add_capability(world, 2, 1, {"mdns:nas"}, core::CapabilityKind::FileAccess,
                       {endpoint(10, "https", "10.0.0.5", 8443)})
            .name = "Files";
        core::Observation o;
        o.id = core::ObservationId{7};
        o.source = "mdns";
        o.last_seen_at = kBuilt;
        // The report's expiry is the only time at which the answer's content changes for this
        // world, so it bounds the cached window.
        o.expires_at = kExpiry;
        // A denied service it announces is counted as current while the report is live.
        o.payload.push_back(core::attr::DnsSd{"Shell", "_ssh._tcp", "nas.local", 22, {}});
        world.observations[o.id] = o;
        // Both the endpoint and the entity are supported by observation 7, tying their liveness to
        // its window.
        world.support.insert(core::SupportEdge{core::EndpointId{10}, o.id});
        world.support.insert(core::SupportEdge{core::EntityId{1}, o.id});
        // The deny override is scoped to entity "1" and the announced _ssh._tcp type.
        sql(state().catalog_db, "INSERT INTO service_override VALUES ('1', '_ssh._tcp', 'deny')");
        publish();
    }

    // This publishes a new shared copy of the world with empty usage; snapshots already handed out
    // keep the older world.
    void publish() { snapshot = std::make_shared<const WorldSnapshot>(WorldSnapshot{world, {}}); }

    // On failure the error is recorded and an empty string returned, so later comparisons fail
    // instead of crashing.
    std::string cached(const core::Timestamp& now) {
        auto parts = cached_state_answer(answer, state(), snapshot, now, routes);
        EXPECT_TRUE(parts) << parts.error();
        return parts ? *parts->head + parts->tail : "";
    }
    std::string uncached(const core::Timestamp& now) {
        auto text = state_text(state(), snapshot->world, snapshot->usage, now, routes);
        EXPECT_TRUE(text) << text.error();
        return text.value_or("");
    }
    // This only looks up the entry for the current inputs at now; it never builds one.
    bool kept(const core::Timestamp& now) {
        return answer.cache.find(read_answer_inputs(state(), snapshot, routes), now) != nullptr;
    }

    CachedAnswer answer;
    std::shared_ptr<const WorldSnapshot> snapshot;
    // A single route row on eth0; the "routes" change clears it.
    std::vector<core::RouteRow> routes{{"eth0", 0x0000000a, 0x000000ff}};
};

namespace {

// Any row written through a store the answers read, by its own connection or by another one
// on the same file, moves the inputs.
void write_scratch_row(core::sqlite::Connection& connection) {
    // CREATE TABLE IF NOT EXISTS lets repeated calls on one store just add rows.
    ASSERT_TRUE(
        connection.exec("CREATE TABLE IF NOT EXISTS scratch_rows (x INTEGER);"
                        "INSERT INTO scratch_rows VALUES (1)"));
}

}  // namespace

TEST_F(CachedAnswerTest, EachInputChangeGivesTheUncachedBytes) {
    // Ten seconds after the build, which is inside the window, so only input changes can drop the
    // entry.
    const auto later = kBuilt.plus_seconds(10);
    struct Change {
        const char* what;
        std::function<void()> make;
        bool shows;  // the answer's bytes differ afterwards
    };
    // The changes run in order and pile up, so each one is measured against the state left by
    // those before it.
    const std::vector<Change> changes = {
        {"capability name",
         [&] {
             std::scoped_lock lock(state().names_db->lock);
             ASSERT_TRUE(set_capability_name(
                 state().names_db->connection,
                 std::string("mac:") + karvo::testing::kMac + "|https:8443", "Shared files"));
         },
         true},
        {"policy override",
         [&] {
             // This override targets _https._tcp for entity 1, the type of the capability's own
             // endpoint.
             sql(state().catalog_db,
                 "INSERT INTO service_override VALUES ('1', '_https._tcp', 'deny')");
         },
         true},
        {"reach record",
         [&] {
             std::scoped_lock lock(state().reach_store->lock);
             // The record is written under the entity|scheme|port key for endpoint 10, with a
             // default outcome, at the test's clock.
             state().reach_store->record_outcome("1|https|8443", "10.0.0.5:8443", ProbeOutcome{},
                                                 later);
         },
         true},
        {"icons store", [&] { write_scratch_row(state().icons_db->connection); }, false},
        {"bookmarks store", [&] { write_scratch_row(state().bookmarks_db->connection); }, false},
        {"candidates store", [&] { write_scratch_row(state().candidates_state->connection); },
         false},
        {"another connection on the names file",
         [&] {
             // The connection is opened separately on the names database file with a 5000 timeout;
             // the test expects its write to be noticed as well.
             auto other = core::sqlite::Connection::open(database_path(dir.path()).string(), 5000);
             ASSERT_TRUE(other);
             ASSERT_TRUE(other->exec(
                 "INSERT INTO device_names VALUES ('mac:aa', 'Den', '2024-01-01T00:00:00Z')"));
         },
         true},
        {"routes", [&] { routes.clear(); }, false},
        {"published world",
         [&] {
             world.entities.at(core::EntityId{1}).display_name = "Storage";
             // Without a new publish the edited name would not reach the snapshot the answer
             // reads.
             publish();
         },
         true},
    };
    for (const Change& change : changes) {
        SCOPED_TRACE(change.what);
        // Every pass builds first, so the entry exists before the change; the change must drop it,
        // the rebuild must match the uncached bytes and differ exactly when shows is set, and the
        // rebuilt entry must be kept again.
        const std::string before = cached(later);
        ASSERT_TRUE(kept(later));
        change.make();
        EXPECT_FALSE(kept(later));
        const std::string after = cached(later);
        EXPECT_EQ(after, uncached(later));
        EXPECT_EQ(after != before, change.shows);
        EXPECT_TRUE(kept(later));
    }
}

TEST_F(CachedAnswerTest, KeptOnlyWithinItsWindowOfTime) {
    const std::string first = cached(kBuilt);
    EXPECT_EQ(first, uncached(kBuilt));
    // The window covers [kBuilt, kExpiry): one second before the expiry is inside it, while the
    // expiry itself and one second before the build are outside.
    EXPECT_TRUE(kept(kExpiry.plus_seconds(-1)));
    // The report is over at its expiry: its denied service is no longer current.
    EXPECT_FALSE(kept(kExpiry));
    EXPECT_FALSE(kept(kBuilt.plus_seconds(-1)));
    // At the expiry the SSH report has lapsed, so the bytes differ from the first build.
    const std::string expired = cached(kExpiry);
    EXPECT_EQ(expired, uncached(kExpiry));
    EXPECT_NE(expired, first);
    // Built again at an earlier clock, it is what that clock sees.
    EXPECT_EQ(cached(kBuilt), first);
}

TEST_F(CachedAnswerTest, CapabilitiesAnswerFollowsTheSameInputs) {
    // A separate CachedAnswer is used so the state answer's entries play no part here.
    CachedAnswer capabilities;
    const auto body = cached_capabilities_body(capabilities, state(), snapshot, kBuilt, routes);
    EXPECT_EQ(*body, capabilities_body(state(), snapshot->world, kBuilt, routes));
    // A second call with the same inputs gives a result equal to the first.
    EXPECT_EQ(cached_capabilities_body(capabilities, state(), snapshot, kBuilt, routes), body);
    {
        std::scoped_lock lock(state().reach_store->lock);
        // The new reach record for endpoint 10 changes the inputs, so the next result differs and
        // matches a fresh body.
        state().reach_store->record_outcome("1|https|8443", "10.0.0.5:8443", ProbeOutcome{},
                                            kBuilt);
    }
    const auto next = cached_capabilities_body(capabilities, state(), snapshot, kBuilt, routes);
    EXPECT_NE(next, body);
    EXPECT_EQ(*next, capabilities_body(state(), snapshot->world, kBuilt, routes));
}

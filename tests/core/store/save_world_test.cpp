/*
 * Tests how Store::save_snapshot turns a World, its launch statistics and a save time into table
 * rows. It checks the exact rows for an empty world and for the fixture world, that each save
 * replaces every row, that a failed save rolls back, and that a save is refused once the file at
 * its path is gone or replaced. It also checks that a store saving again and again, or saving
 * after load_world, ends with the same rows as a fresh store saving the same inputs. Rows are read
 * per table with world_table_rows as comma-joined SQL literals, and are sorted with sorted_rows
 * before two stores are compared.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "core/observe/fingerprint.hpp"
#include "core/observe/payload_json.hpp"
#include "core/store/decision_rows.hpp"
#include "tests/core/store/temp_dir.hpp"
#include "tests/core/store/world_fixture.hpp"

namespace karvo::core {
namespace {

using namespace karvo::core::testing;
using Tables = std::map<std::string, std::vector<std::string>>;

// An SQL text literal, as quote() writes it.
std::string q(std::string_view text) {
    std::string out = "'";
    // Each single quote is doubled inside the quotes, so it's becomes 'it''s', which lets the
    // expected texts below be built the same way the store writes them.
    for (char c : text) out += c == '\'' ? std::string("''") : std::string(1, c);
    return out + "'";
}

// Replaces the observation's quoted fingerprint and payload texts in its row by markers.
void mark_derived_texts(const Observation& o, std::string& row) {
    // Both texts are computed from the payload alone, so a row holding them proves the store used
    // the payload module's own output rather than texts of its own.
    const std::string fp = q(observation_fingerprint(o.payload));
    const std::string payload = q(write_payload_json(o.payload));
    // The commas on both sides make the match a whole column rather than part of another value;
    // adding 1 skips the leading comma, so only the quoted text is replaced.
    const auto at_fp = row.find("," + fp + ",");
    // A failed ASSERT here returns only from this helper; the calling test goes on with the fatal
    // failure recorded.
    ASSERT_NE(at_fp, std::string::npos) << row;
    row.replace(at_fp + 1, fp.size(), "FP");
    // The payload is the last column, so it must end the row and is cut from the end.
    ASSERT_TRUE(row.ends_with("," + payload)) << row;
    row.replace(row.size() - payload.size(), payload.size(), "PAYLOAD");
}

// The rows of each table in byte order: a save that writes only the changed observation rows
// leaves them in another order in the file, which no reader depends on.
Tables sorted_rows(sqlite::Connection& c) {
    Tables tables = world_table_rows(c);
    // Sorting makes two stores comparable even when they wrote the same rows in different orders.
    for (auto& [name, rows] : tables) std::sort(rows.begin(), rows.end());
    return tables;
}

// Each test gets its own TempDir, and open() always opens karvo.db inside it, so a second open()
// reopens the same file with what earlier saves left there.
class SaveWorld : public ::testing::Test {
  protected:
    StoreResult<Store> open() { return Store::open(dir_ / "karvo.db"); }
    TempDir dir_;
};

TEST_F(SaveWorld, EmptyWorldLeavesOnlyTheFiveMetaRows) {
    auto store = open();
    ASSERT_TRUE(store);
    // An empty World with no usage still writes the meta rows, with the revision and next id a
    // default World holds.
    ASSERT_TRUE(store->save_snapshot(World{}, {}, fixture_now()));
    Tables expected;
    // Every world table is listed as empty, so a row in any table other than meta fails the
    // comparison.
    for (const auto& table : world_tables()) expected[table] = {};
    expected["meta"] = {"'schema_version','9'", "'policy_version','2'", "'revision','0'",
                        "'next_id','1'", "'ambiguities','[]'"};
    EXPECT_EQ(world_table_rows(store->connection()), expected);
}

TEST_F(SaveWorld, WritesEveryRowOfTheWorld) {
    auto store = open();
    ASSERT_TRUE(store);
    const World w = fixture_world();
    ASSERT_TRUE(store->save_snapshot(w, fixture_usage(), fixture_now()));

    auto rows = world_table_rows(store->connection());
    // Fingerprints and payload texts belong to the payload module: checked for being the
    // module's own texts, then replaced by a marker to compare the rest.
    auto& observations = rows["observations"];
    // The fixture holds observations 1 to 4, and their rows come back in id order, so index i
    // belongs to ObservationId(i + 1).
    ASSERT_EQ(observations.size(), 4u);
    for (unsigned i = 0; i < 4; ++i) {
        mark_derived_texts(w.observations.at(ObservationId(i + 1)), observations[i]);
    }

    // Statuses are derived at save time from fixture_now, and the usage row for capability 99 is
    // written even though the world has no capability 99, so usage rows follow the LaunchStats
    // entries.
    Tables expected = {
        {"meta",
         {"'schema_version','9'", "'policy_version','2'", "'revision','42'", "'next_id','30'",
          "'ambiguities','[{\"class\":\"hostname\",\"value\":\"nas.local\",\"entities\":[\"12\","
          "\"40\"],\"reason\":\"hostname-collision\"},{\"class\":\"mac\",\"value\":\"aa:bb\","
          "\"entities\":[\"10\"],\"reason\":\"conflicting-strong-keys\"}]'"}},
        {"observations",
         {// the fraction of a second is truncated
          "'1','mdns',FP,'2024-03-05T07:08:09Z','2024-03-05T11:00:00Z','2024-03-05T13:00:00Z',"
          "NULL,'active',PAYLOAD",
          // retracted wins over expiry
          "'2','manual',FP,'2024-03-01T00:00:00Z','2024-03-01T00:00:00Z',NULL,"
          "'2024-03-02T00:00:00Z','retracted',PAYLOAD",
          // expiring exactly at the save time
          "'3','neighbor',FP,'2024-03-05T11:59:00Z','2024-03-05T11:59:30Z',"
          "'2024-03-05T12:00:00Z',NULL,'expired',PAYLOAD",
          // an expiry past year 9999 is kept within the stored range
          "'4','ssdp',FP,'2024-03-05T11:00:00Z','2024-03-05T11:00:00Z','9999-12-31T23:59:59Z',"
          "NULL,'active',PAYLOAD"}},
        {"observation_support",
         {"'1','entity','10'", "'1','capability','20'", "'1','endpoint','21'",
          "'1','locator','10|192.168.1.20'", "'2','endpoint','22'", "'3','locator','7|fe80::1'"}},
        {"decisions",
         {"'retract:2','2024-03-02T00:00:00Z','retract','{\"observation_id\":\"2\"}'",
          "'forget:11','2024-02-01T00:00:00Z','forget','{\"entity_id\":\"11\"}'",
          "'separate:5:11','1970-01-01T00:00:00Z','separate','{\"a\":\"5\",\"b\":\"11\"}'",
          "'separate:10:12','2024-03-01T00:00:00Z','separate','{\"a\":\"10\",\"b\":\"12\"}'"}},
        {"entities",
         {"'10','device','NAS \"家\"','current','2024-03-01T00:00:00Z',NULL,NULL",
          "'11','site','site','absent','2024-02-01T00:00:00Z','2024-02-01T00:00:00Z',NULL",
          "'12','device','old','stale','2024-01-01T00:00:00Z',NULL,'10'"}},
        // Forgotten and absorbed entities keep no keys and no locators.
        {"identity_keys", {"'mac','aa:bb:cc:dd:ee:ff','10'", "'hostname','nas.local','10'"}},
        {"locators",
         {"'10','192.168.1.20','lan','2024-03-05T13:00:00Z'",
          "'10','fe80::1','link-local','2024-03-05T12:00:00Z'"}},
        {"separations", {"'5','11'", "'10','12'"}},
        {"capabilities",
         {"'20','10','dnssd:_http._tcp:nas','application','NAS','stale',"
          "'dnssd:_http._tcp:nas\nmanual:x'"}},
        {"endpoints",
         {"'21','20','http','_http._tcp','nas.local',5000,NULL,'lan','hostname'",
          "'22','20','http','','192.168.1.20',NULL,'/ui','lan','ip'"}},
        {"usage", {"'20','2024-03-04T10:00:00Z',3", "'99','2024-03-03T10:00:00Z',0"}},
    };
    // Comparing the whole map also fails on a missing or extra table.
    EXPECT_EQ(rows, expected);
}

TEST_F(SaveWorld, EndpointRowsNameTheirOwnerAndSavesReplaceEverything) {
    auto store = open();
    ASSERT_TRUE(store);
    World w = fixture_world();
    // A stale owner field on the endpoint does not leak into the row.
    w.capabilities.at(CapabilityId(20)).endpoints[0].capability_id = CapabilityId(77);
    ASSERT_TRUE(store->save_snapshot(w, fixture_usage(), fixture_now()));
    const auto first = world_table_rows(store->connection());
    // The first ten characters cover the first two columns: the endpoint id 21 and its owner 20.
    EXPECT_EQ(first.at("endpoints")[0].substr(0, 10), "'21','20',");

    // A row written outside the store is gone after the next save, so a save rewrites meta rather
    // than updating only the keys it knows.
    exec(*store, "INSERT INTO meta (key, value) VALUES ('stray', 'x')");
    ASSERT_TRUE(store->save_snapshot(w, fixture_usage(), fixture_now()));
    EXPECT_EQ(world_table_rows(store->connection()), first);

    ASSERT_TRUE(store->save_snapshot(World{}, {}, fixture_now()));
    // Saving an empty world after a full one must clear the entities, not keep old rows.
    EXPECT_EQ(world_table_rows(store->connection()).at("entities"), std::vector<std::string>{});
}

TEST_F(SaveWorld, FailedSaveLeavesThePreviousRows) {
    auto store = open();
    ASSERT_TRUE(store);
    ASSERT_TRUE(store->save_snapshot(fixture_world(), fixture_usage(), fixture_now()));
    const auto before = world_table_rows(store->connection());

    // Two live observations of one source and payload break the unique active index half way.
    World broken = fixture_world();
    // The copy keeps observation 1's source and payload under a new id, so both are live with the
    // same values.
    Observation twin = broken.observations.at(ObservationId(1));
    twin.id = ObservationId(5);
    broken.observations.emplace(twin.id, twin);
    // The raised revision would show up in meta if any part of the failed save were committed.
    broken.revision = 43;
    auto saved = store->save_snapshot(broken, {}, fixture_now());
    ASSERT_FALSE(saved);
    // The failure comes from SQLite itself, not from a check made before writing.
    EXPECT_TRUE(saved.error().is_sqlite()) << saved.error().text();
    // The transaction is closed after the failure rather than left open for the next save.
    EXPECT_FALSE(store->connection().in_transaction());
    EXPECT_EQ(world_table_rows(store->connection()), before);
}

// A store keeps what it rendered for the observations of its last save, and the entity and
// capability records it wrote. Whatever happened to the records since (rewritten in the world
// it saved, removed, added, or an older copy saved again), its rows are those of a store that
// never saved before.
TEST_F(SaveWorld, LaterSavesWriteWhatAFreshStoreWrites) {
    auto store = open();
    ASSERT_TRUE(store);
    World w = fixture_world();
    ASSERT_TRUE(store->save_snapshot(w, fixture_usage(), fixture_now()));
    // Steps that return first save an older copy of the world after newer ones were saved.
    const World first = w;

    Observation added = w.observations.at(ObservationId(3));
    added.id = ObservationId(6);
    // The new payload gives the added observation its own fingerprint, and with no expiry it stays
    // active at any save time.
    added.payload = {attr::Mac{"11:22:33:44:55:66"}};
    added.expires_at = std::nullopt;
    const Timestamp later = fixture_now().plus_seconds(3600);
    // what labels failures, and next builds the world to save from w; now and usage default to the
    // fixture's values unless a step gives its own.
    struct Step {
        const char* what;
        std::function<World(World&)> next;
        Timestamp now = fixture_now();
        LaunchStats usage = fixture_usage();
    };
    LaunchStats launched = fixture_usage();
    // Capability 20's launch count goes up to 4, 99's statistics are dropped and 25 gets some, so
    // usage rows are changed, removed and added at once.
    launched.insert_or_assign(CapabilityId(20), Usage{later, 4});
    launched.erase(CapabilityId(99));
    launched.insert_or_assign(CapabilityId(25), Usage{later, 1});
    // The steps run in order against one store, so each save starts from what the step before
    // left. The first three steps edit w in place and their changes accumulate; the later ones
    // start from a copy of first.
    const Step steps[] = {
        {"payload rewritten",
         [](World& w) {
             w.observations.at(ObservationId(1)).payload.push_back(attr::UserLabel{"x"});
             return w;
         }},
        {"observation removed",
         [](World& w) {
             w.observations.erase(ObservationId(3));
             return w;
         }},
        {"observation added",
         [&](World& w) {
             w.observations.emplace(added.id, added);
             return w;
         }},
        {"an older copy again", [&](World&) { return first; }},
        {"that copy rewritten",
         [&](World&) {
             World older = first;
             // Observation 4 keeps its id but gets a new payload, so whatever the store kept for 4
             // from an earlier save must not be reused.
             older.observations.at(ObservationId(4)).payload = {attr::UserAlias{"tv"}};
             return older;
         }},
        {"an hour later: rows expire with no record written", [&](World&) { return first; }, later},
        {"a repeat moves the times, another is retracted",
         [&](World&) {
             World moved = first;
             auto& repeated = moved.observations.at(ObservationId(4));
             repeated.last_seen_at = later;
             repeated.expires_at = later.plus_seconds(600);
             // One save both moves observation 4's times and retracts observation 1, both at the
             // later time.
             moved.observations.at(ObservationId(1)).retracted_at = later;
             return moved;
         },
         later},
        {"support edges gone and added",
         [&](World&) {
             World moved = first;
             // Support edges are keyed by subject and observation, and the subject can be an
             // endpoint or an entity.
             moved.support.erase(SupportEdge{EndpointId(21), ObservationId(1)});
             moved.support.insert(SupportEdge{EntityId(10), ObservationId(4)});
             return moved;
         }},
        {"an entity renamed, a locator moved on, a key handed to a new entity",
         [&](World&) {
             World moved = first;
             Entity& nas = moved.entities.at(EntityId(10));
             nas.display_name = "NAS";
             nas.locators[0].expires_at = later;
             Entity printer = nas;
             printer.id = EntityId(13);
             // The printer takes only nas's second key, and nas drops its last key, so that key
             // moves to entity 13 within one save.
             printer.identity_keys = {nas.identity_keys[1]};
             printer.locators = {};
             nas.identity_keys.pop_back();
             moved.entities.emplace(printer.id, printer);
             return moved;
         }},
        {"keys pass from a forgotten entity to one taken back",
         [&](World&) {
             World moved = first;
             // Forgetting entity 10 and clearing entity 12's absorbed_by changes which entities
             // may keep keys, without any key being edited directly.
             moved.entities.at(EntityId(10)).forgotten = true;
             moved.entities.at(EntityId(12)).absorbed_by.reset();
             return moved;
         }},
        {"a capability gone, another on its natural key with its endpoint ids",
         [&](World&) {
             World moved = first;
             Capability again = moved.capabilities.at(CapabilityId(20));
             moved.capabilities.erase(CapabilityId(20));
             // The copy keeps capability 20's natural key and endpoints under the new id 25, while
             // 20 itself is removed.
             again.id = CapabilityId(25);
             again.name = "NAS again";
             moved.capabilities.emplace(again.id, again);
             return moved;
         }},
        {"an endpoint changed, another gone",
         [&](World&) {
             World moved = first;
             auto& endpoints = moved.capabilities.at(CapabilityId(20)).endpoints;
             endpoints[0].port = 5001;
             // Dropping the last endpoint removes endpoint 22, so its row must go even though the
             // capability stays.
             endpoints.pop_back();
             return moved;
         }},
        {"entity and key rows the store did not write",
         [&](World&) {
             // These rows go straight into the file for an entity 98 the world does not have; a
             // fresh store never holds them, so the store's save must drop them.
             exec(*store,
                  "INSERT INTO entities (id, kind, display_name, presence, created_at) "
                  "VALUES ('98', 'device', 'x', 'current', '2024-03-05T07:08:09Z')");
             exec(*store, "INSERT INTO identity_keys VALUES ('mac', '00:00:00:00:00:01', '98')");
             return first;
         }},
        {"a launch counted, a capability's statistics gone, another's added",
         [&](World&) { return first; }, fixture_now(), launched},
        {"separations and forgettings changed, a new revision and ambiguity",
         [&](World&) {
             World moved = first;
             moved.separations.erase({EntityId(5), EntityId(11)});
             moved.separations.insert({EntityId(10), EntityId(13)});
             moved.entities.at(EntityId(11)).forgotten = false;
             moved.entities.at(EntityId(12)).forgotten = true;
             moved.revision += 5;
             moved.ambiguities = {};
             return moved;
         }},
        {"usage, decision, separation and meta rows the store did not write",
         [&](World&) {
             // Each statement adds a row to a different table behind the store's back; the save of
             // first must remove all of them.
             exec(*store, "INSERT INTO usage VALUES ('98', '2024-03-05T07:08:09Z', 1)");
             exec(*store, "INSERT INTO decisions VALUES ('forget:98', '2024-03-05T07:08:09Z', "
                          "'forget', '{}')");
             exec(*store, "INSERT INTO separations VALUES ('97', '98')");
             exec(*store, "INSERT INTO meta VALUES ('other', 'x')");
             return first;
         }},
        {"rows the store did not write",
         [&](World&) {
             exec(*store, "INSERT INTO observation_support VALUES ('4', 'entity', '99')");
             return first;
         }},
        {"a row the store did not write",
         [&](World&) {
             // This observation row with id 99 is not in the world; the store must remove it even
             // though it wrote no row for 99 itself.
             exec(*store,
                  "INSERT INTO observations (id, source, fingerprint, first_seen_at, "
                  "last_seen_at, status, payload) VALUES ('99', 'mdns', 'x', "
                  "'2024-03-05T07:08:09Z', '2024-03-05T07:08:09Z', 'expired', '[]')");
             return first;
         }},
        {"what a failed save held, saved again",
         [&](World&) {
             // Two live observations of one source and payload make the save fail half way.
             World broken = first;
             Observation twin = broken.observations.at(ObservationId(1));
             twin.id = ObservationId(7);
             broken.observations.emplace(twin.id, twin);
             // This save fails partway, and the next save of broken without observation 1 must
             // still match a fresh store, so nothing from the failed attempt may be counted as
             // written.
             EXPECT_FALSE(store->save_snapshot(broken, fixture_usage(), fixture_now()));
             broken.observations.erase(ObservationId(1));
             return broken;
         }},
    };
    int n = 0;
    for (const auto& step : steps) {
        const World saved = step.next(w);
        ASSERT_TRUE(store->save_snapshot(saved, step.usage, step.now)) << step.what;
        // A new file for each step keeps every fresh store free of earlier saves.
        auto fresh = Store::open(dir_ / ("fresh" + std::to_string(++n) + ".db"));
        ASSERT_TRUE(fresh);
        ASSERT_TRUE(fresh->save_snapshot(saved, step.usage, step.now)) << step.what;
        // Sorted rows are compared, since a store that rewrites only changed rows can leave them
        // in another order.
        EXPECT_EQ(sorted_rows(store->connection()), sorted_rows(fresh->connection())) << step.what;
    }
}

TEST(DecisionRows, OneRowPerTraceInGroupOrder) {
    const auto rows = decision_rows(fixture_world());
    std::vector<std::string> ids;
    for (const auto& row : rows) ids.push_back(row.id);
    // The ids come in the same order as the decisions table rows the fixture save writes.
    EXPECT_EQ(ids, (std::vector<std::string>{"retract:2", "forget:11", "separate:5:11",
                                             "separate:10:12"}));
    // A default Timestamp is the time the table shows as 1970-01-01T00:00:00Z.
    EXPECT_EQ(rows[2].at, Timestamp{});
    // The row keeps the milliseconds, while the saved table text shows whole seconds, so
    // truncation happens only when the time is written as text.
    EXPECT_EQ(rows[3].at, at("2024-03-01T00:00:00.999Z"));
    // An empty world has no decisions to write.
    EXPECT_TRUE(decision_rows(World{}).empty());
}

// A save must not go into a file that is no longer at the path: the next start would load
// whatever the path holds then, and the saved world would be lost without a word.
TEST(SaveWorldFile, RefusesWhenTheFileWasRemovedOrReplaced) {
    struct Case {
        const char* label;
        // says is a phrase the error text must contain for this case.
        bool replace;  // another database put at the path, else the file removed
        const char* says;
    };
    for (const Case c :
         {Case{"removed", false, "已被删除"}, Case{"replaced", true, "已被另一个文件替换"}}) {
        TempDir dir;
        const auto path = dir / "karvo.db";
        auto store = Store::open(path);
        ASSERT_TRUE(store) << c.label;
        // The first save succeeds, so the store has already written to the file it later finds
        // gone or replaced.
        ASSERT_TRUE(store->save_snapshot(World{}, {}, fixture_now())) << c.label;
        if (c.replace) {
            // Opening a store at other.db leaves a database file there, which the rename then
            // moves onto the store's path.
            ASSERT_TRUE(Store::open(dir / "other.db"));
            std::filesystem::rename(dir / "other.db", path);
        } else {
            std::filesystem::remove(path);
        }
        auto saved = store->save_snapshot(fixture_world(), fixture_usage(), fixture_now());
        ASSERT_FALSE(saved) << c.label;
        EXPECT_NE(saved.error().text().find(c.says), std::string::npos) << saved.error().text();
        // The error also names the path, so it is clear which file went missing.
        EXPECT_NE(saved.error().text().find(path.string()), std::string::npos);
        // Nothing was written where the next start reads from: no file appeared again, and
        // the file put in its place still holds no world.
        ASSERT_EQ(std::filesystem::exists(path), c.replace) << c.label;
        if (c.replace) {
            auto next = Store::open(path);
            ASSERT_TRUE(next);
            // The replacing database still has no entities, so none of the fixture world reached
            // it.
            EXPECT_TRUE(world_table_rows(next->connection())["entities"].empty());
        }
    }
}

// A store that loaded the world writes only the observation, support, entity and capability
// rows that changed since, from the statuses the table holds; whether the tables still hold the loaded rows or
// not, its rows are those of a store that never saved before.
TEST_F(SaveWorld, AStoreThatLoadedTheWorldWritesWhatAFreshStoreWrites) {
    {
        // The block scope closes the writer before each case opens the same file again.
        auto writer = open();
        ASSERT_TRUE(writer);
        ASSERT_TRUE(writer->save_snapshot(fixture_world(), fixture_usage(), fixture_now()));
    }
    const Timestamp later = fixture_now().plus_seconds(3600);
    const struct {
        const char* what;
        // SQL run after load_world and before the save, so the tables no longer match what the
        // store read; nullptr means nothing is run.
        const char* behind_its_back;
    } cases[] = {
        {"the table as loaded", nullptr},
        {"a status changed since", "UPDATE observations SET status = 'expired' WHERE id = '4'"},
        {"a row gone since", "DELETE FROM observations WHERE id = '4'"},
        {"an edge's row gone since",
         "DELETE FROM observation_support WHERE observation_id = '1' AND subject_kind = "
         "'capability'"},
        {"an entity's row gone since", "DELETE FROM entities WHERE id = '11'"},
        {"a key's row added since",
         "INSERT INTO identity_keys VALUES ('mac', '00:00:00:00:00:01', '11')"},
    };
    int n = 0;
    for (const auto& c : cases) {
        auto store = open();
        ASSERT_TRUE(store);
        // Loading at fixture_now gives the world and usage the fixture save wrote.
        auto loaded = store->load_world(fixture_now());
        ASSERT_TRUE(loaded) << loaded.error().text();
        if (c.behind_its_back) exec(*store, c.behind_its_back);
        // The same edits are made in every case: observation 4 repeated, 2 removed, 6 added, a
        // support edge swapped, and a locator and an endpoint dropped.
        World w = loaded->world;
        auto& repeated = w.observations.at(ObservationId(4));
        repeated.last_seen_at = later;
        repeated.expires_at = later.plus_seconds(600);
        w.observations.erase(ObservationId(2));
        Observation added = w.observations.at(ObservationId(3));
        added.id = ObservationId(6);
        added.payload = {attr::Mac{"11:22:33:44:55:66"}};
        added.expires_at = std::nullopt;
        w.observations.emplace(added.id, added);
        w.support.erase(SupportEdge{EndpointId(22), ObservationId(2)});
        w.support.insert(SupportEdge{EntityId(10), ObservationId(6)});
        w.entities.at(EntityId(10)).locators.pop_back();
        w.capabilities.at(CapabilityId(20)).endpoints.pop_back();
        // Saving at the later time recomputes statuses an hour on, with the usage as loaded.
        ASSERT_TRUE(store->save_snapshot(w, loaded->usage, later)) << c.what;

        auto fresh = Store::open(dir_ / ("fresh" + std::to_string(++n) + ".db"));
        ASSERT_TRUE(fresh);
        ASSERT_TRUE(fresh->save_snapshot(w, loaded->usage, later)) << c.what;
        // Both stores saved the same world, usage and time, so their sorted rows must match
        // whatever the statement changed behind the store's back.
        EXPECT_EQ(sorted_rows(store->connection()), sorted_rows(fresh->connection())) << c.what;
        // Back to the rows of the fixture for the next case.
        ASSERT_TRUE(store->save_snapshot(fixture_world(), fixture_usage(), fixture_now()));
    }
}

}  // namespace
}  // namespace karvo::core

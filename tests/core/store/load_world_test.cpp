/*
 * Tests Store::load_world against a database saved from the fixture world. It covers round trips
 * and the same result whether tables are read one after another or at once on threads. It also
 * covers the error text for the first stored value that does not read back, library errors for
 * values of the wrong storage class, and readers that accept varied stored forms. Finally it
 * covers the load paths: a fresh store, a saved world kept when its policy version matches, and a
 * rebuild from observations and decisions that is saved at once; read_stored_world exposes that
 * choice as a LoadedWorld or a WorldToRebuild.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/observe/payload_json.hpp"
#include "core/store/world_readers.hpp"
#include "tests/core/store/temp_dir.hpp"
#include "tests/core/store/world_fixture.hpp"
#include "tests/core/threaded_jobs.hpp"
#include "tests/core/world/same_world.hpp"

namespace karvo::core {
namespace {

using namespace karvo::core::testing;

// Each test gets its own TempDir, so every database file starts fresh.
class LoadWorld : public ::testing::Test {
  protected:
    // A store holding the fixture world.
    Store saved_store() {
        // EXPECT rather than ASSERT, because gtest's fatal assertions can only be used in
        // functions returning void.
        auto store = Store::open(dir_ / "karvo.db");
        EXPECT_TRUE(store);
        EXPECT_TRUE(store->save_snapshot(fixture_world(), fixture_usage(), fixture_now()));
        return std::move(*store);
    }
    TempDir dir_;
};

// The load as the application makes it: its tables read at once on connections of their own.
StoreResult<LoadedWorld> load_at_once(Store& store) {
    // on_threads is passed as the job runner; load_world called without it reads the tables in
    // turn.
    return store.load_world(fixture_now(), on_threads);
}

TEST_F(LoadWorld, SaveLoadSaveGivesIdenticalTables) {
    Store store = saved_store();
    // The rows as first saved, the baseline the second save must reproduce.
    const auto first = world_table_rows(store.connection());

    auto loaded = load_at_once(store);
    ASSERT_TRUE(loaded) << loaded.error().text();
    // Saving the loaded world must write back exactly the same rows, so nothing is lost or altered
    // by the load.
    ASSERT_TRUE(store.save_snapshot(loaded->world, loaded->usage, fixture_now()));
    EXPECT_EQ(world_table_rows(store.connection()), first);

    const World& w = loaded->world;
    const World original = fixture_world();
    // Revision 42 and next id 30 are the values the fixture saved.
    EXPECT_EQ(w.revision, 42u);
    EXPECT_TRUE(w.next_id == 30);
    EXPECT_EQ(w.ambiguities, original.ambiguities);
    EXPECT_EQ(w.support, original.support);
    EXPECT_EQ(w.separations, original.separations);
    EXPECT_EQ(w.capabilities, original.capabilities);
    EXPECT_EQ(w.observations.at(ObservationId(2)), original.observations.at(ObservationId(2)));
    // The expected time is written in UTC and compared as a Timestamp.
    EXPECT_EQ(w.observations.at(ObservationId(1)).first_seen_at, at("2024-03-05T07:08:09Z"));
    EXPECT_EQ(loaded->usage.at(CapabilityId(20)).use_count, 3u);

    // Keys and locators survive only for the active entity; aliases come back through support.
    const Entity& nas = w.entities.at(EntityId(10));
    EXPECT_EQ(nas.identity_keys, original.entities.at(EntityId(10)).identity_keys);
    EXPECT_EQ(nas.locators, original.entities.at(EntityId(10)).locators);
    EXPECT_EQ(nas.aliases, std::vector<std::string>{"storage"});
    for (unsigned gone : {11u, 12u}) {
        EXPECT_TRUE(w.entities.at(EntityId(gone)).identity_keys.empty());
        EXPECT_TRUE(w.entities.at(EntityId(gone)).locators.empty());
    }
    EXPECT_TRUE(w.entities.at(EntityId(11)).forgotten);
    EXPECT_EQ(w.entities.at(EntityId(12)).absorbed_by, EntityId(10));
    // The derived key maps are rebuilt equal to the fixture's own.
    EXPECT_EQ(w.key_owners, original.key_owners);
    EXPECT_EQ(w.entity_keys, original.entity_keys);
    // All three entities, 10, 11 and 12, are ordered, whether active or not.
    EXPECT_EQ(w.entity_order.size(), 3u);
    // Observation 2 is retracted and 3 expired at the load time.
    std::vector<ObservationId> indexed;
    // active_index iterates by key, so the ids come out in key order.
    for (const auto& [key, id] : w.active_index) indexed.push_back(id);
    EXPECT_EQ(indexed, (std::vector<ObservationId>{ObservationId(1), ObservationId(4)}));
}

TEST_F(LoadWorld, ReadInTurnOrAtOnceGivesTheSameWorld) {
    Store store = saved_store();
    auto in_turn = store.load_world(fixture_now());
    auto at_once = load_at_once(store);
    ASSERT_TRUE(in_turn) << in_turn.error().text();
    ASSERT_TRUE(at_once) << at_once.error().text();
    // The two reading orders must give the same world content.
    expect_same_world_content(in_turn->world, at_once->world);
}

// One corruption case: a name for the trace, the SQL, the expected text, and whether only the
// text's start is compared.
struct BadTable {
    const char* name;
    const char* sql;      // corrupts the fixture's tables
    std::string message;  // the load error's text
    bool prefix = false;  // the message only starts with the text (reader texts follow)
};

// The expected text comes from the payload reader's own error for the same input, so the case does
// not spell out the JSON parser's wording; it relies on that input failing to read.
std::string payload_error(std::string_view text) {
    return "payload: " + read_payload_json(text).error();
}

// Each text names the field and the raw value read. A schema version of 8 and a missing one give
// the same message, while non-numeric text names itself. 18446744073709551616 is 2^64, one past
// the largest 64-bit revision. In "endpoint owner missing" the id is also made bad, yet the
// missing owner is reported. The last three cases show entities, capabilities and the meta next_id
// reported ahead of a broken observation_support row.
const BadTable kBadTables[] = {
    // meta, usage and schema version
    {"schema 8", "UPDATE meta SET value = '8' WHERE key = 'schema_version'",
     "数据库结构版本与程序不一致"},
    {"schema missing", "DELETE FROM meta WHERE key = 'schema_version'",
     "数据库结构版本与程序不一致"},
    {"schema text", "UPDATE meta SET value = 'x' WHERE key = 'schema_version'", "schema_version x"},
    {"usage count", "UPDATE usage SET use_count = -1", "use_count -1"},
    {"usage id", "UPDATE usage SET capability_id = 'u' WHERE capability_id = '20'",
     "usage id u: invalid digit found in string"},
    {"usage time", "UPDATE usage SET last_used_at = '2024-03-04'",
     "time 2024-03-04: premature end of input"},
    {"revision", "UPDATE meta SET value = 'abc' WHERE key = 'revision'",
     "revision abc: invalid digit found in string"},
    {"revision range", "UPDATE meta SET value = '18446744073709551616' WHERE key = 'revision'",
     "revision 18446744073709551616: number too large to fit in target type"},
    {"next_id", "UPDATE meta SET value = '' WHERE key = 'next_id'",
     "next_id id : cannot parse integer from empty string"},
    // entities
    {"entity id", "UPDATE entities SET id = 'x' WHERE id = '11'",
     "entity id x: invalid digit found in string"},
    {"entity kind", "UPDATE entities SET kind = 'Device' WHERE id = '10'", "entity 10 kind Device"},
    {"entity presence", "UPDATE entities SET presence = 'Current'", "presence Current"},
    {"entity time", "UPDATE entities SET created_at = '2024-13-01T00:00:00Z' WHERE id = '10'",
     "time 2024-13-01T00:00:00Z: input is out of range"},
    {"absorbed_by", "UPDATE entities SET absorbed_by = '0x10' WHERE id = '12'",
     "absorbed_by id 0x10: invalid digit found in string"},
    // identity keys
    {"key owner id", "UPDATE identity_keys SET entity_id = '' WHERE class = 'mac'",
     "identity key id : cannot parse integer from empty string"},
    {"key owner missing", "INSERT INTO identity_keys VALUES ('pin', 'z', '9')",
     "identity key for missing entity EntityId(9)"},
    {"key class", "UPDATE identity_keys SET class = 'Hostname' WHERE class = 'hostname'",
     "key class Hostname"},
    // locators
    {"locator owner id", "UPDATE locators SET entity_id = '-1'",
     "locator id -1: invalid digit found in string"},
    {"locator owner missing",
     "INSERT INTO locators VALUES ('9', '10.0.0.1', 'lan', '2024-01-01T00:00:00Z')",
     "locator for missing entity 9"},
    {"locator ip", "UPDATE locators SET ip = '10.0.0.256' WHERE ip = '192.168.1.20'",
     "ip 10.0.0.256: invalid IP address syntax"},
    {"locator scope", "UPDATE locators SET scope = 'LAN'", "scope LAN"},
    {"locator time", "UPDATE locators SET expires_at = '2024-02-30T00:00:00Z'",
     "time 2024-02-30T00:00:00Z: no possible date and time matching input"},
    // capabilities and endpoints
    {"capability id", "UPDATE capabilities SET id = '2x'",
     "capability id 2x: invalid digit found in string"},
    {"capability entity", "UPDATE capabilities SET entity_id = '+'",
     "capability entity id +: invalid digit found in string"},
    {"capability kind", "UPDATE capabilities SET kind = 'Printing'", "capability Printing"},
    {"capability presence", "UPDATE capabilities SET presence = ''", "presence "},
    {"endpoint owner id", "UPDATE endpoints SET capability_id = 'c'",
     "endpoint capability id c: invalid digit found in string"},
    {"endpoint owner missing",
     "UPDATE endpoints SET capability_id = '12', id = 'bad' WHERE id = '22'",
     "endpoint for missing capability 12"},
    {"port high", "UPDATE endpoints SET port = 65536 WHERE id = '21'", "port 65536"},
    {"port negative", "UPDATE endpoints SET port = -1 WHERE id = '21'", "port -1"},
    {"endpoint id", "UPDATE endpoints SET id = 'e' WHERE id = '21'",
     "endpoint id e: invalid digit found in string"},
    {"endpoint scope", "UPDATE endpoints SET scope = 'Lan'", "scope Lan"},
    {"endpoint locator", "UPDATE endpoints SET locator = 'IP' WHERE id = '22'", "locator IP"},
    // observations
    {"payload null", "UPDATE observations SET payload = 'null' WHERE id = '4'",
     payload_error("null")},
    {"payload text", "UPDATE observations SET payload = '[1' WHERE id = '4'", payload_error("[1")},
    {"observation id", "UPDATE observations SET id = '' WHERE id = '4'",
     "observation id : cannot parse integer from empty string"},
    {"first seen", "UPDATE observations SET first_seen_at = 'now' WHERE id = '4'",
     "time now: input contains invalid characters"},
    {"retracted", "UPDATE observations SET retracted_at = '2024-03-02T00:00:00Zx'",
     "time 2024-03-02T00:00:00Zx: trailing input"},
    // support
    {"support observation", "UPDATE observation_support SET observation_id = 'o'",
     "support id o: invalid digit found in string"},
    {"support kind", "UPDATE observation_support SET subject_kind = 'Entity'", "subject Entity"},
    {"support entity",
     "UPDATE observation_support SET subject_id = '1.0' WHERE subject_kind = "
     "'entity'",
     "support entity id 1.0: invalid digit found in string"},
    {"support capability",
     "UPDATE observation_support SET subject_id = 'c' WHERE subject_kind = 'capability'",
     "support capability id c: invalid digit found in string"},
    {"support endpoint",
     "UPDATE observation_support SET subject_id = ' 21' WHERE subject_id = '21'",
     "support endpoint id  21: invalid digit found in string"},
    {"support locator bar",
     "UPDATE observation_support SET subject_id = '5' WHERE subject_kind "
     "= 'locator'",
     "locator 5"},
    {"support locator id",
     "UPDATE observation_support SET subject_id = 'x|10.0.0.1' WHERE subject_kind = 'locator'",
     "support locator id x: invalid digit found in string"},
    {"support locator ip",
     "UPDATE observation_support SET subject_id = '5|10.0.0.1|x' WHERE subject_kind = "
     "'locator'",
     "locator ip 10.0.0.1|x: invalid IP address syntax"},
    // ambiguities and separations
    {"ambiguities shape", "UPDATE meta SET value = '{}' WHERE key = 'ambiguities'",
     "ambiguities: ", true},
    {"ambiguity class",
     "UPDATE meta SET value = '[[\"Hostname\",\"a\",[],\"hostname-collision\"]]' WHERE key = "
     "'ambiguities'",
     "key class Hostname"},
    {"separation id", "UPDATE separations SET entity_a = '0x10' WHERE entity_b = '11'",
     "separation id 0x10: invalid digit found in string"},
    // several faults: the first table in reading order names its own
    {"support, observations and entities",
     "UPDATE observation_support SET observation_id = 'o'; "
     "UPDATE observations SET id = '' WHERE id = '4'; "
     "UPDATE entities SET kind = 'Device' WHERE id = '10'",
     "entity 10 kind Device"},
    {"support and capabilities",
     "UPDATE observation_support SET observation_id = 'o'; UPDATE capabilities SET id = '2x'",
     "capability id 2x: invalid digit found in string"},
    {"support and next_id",
     "UPDATE observation_support SET observation_id = 'o'; "
     "UPDATE meta SET value = '' WHERE key = 'next_id'",
     "next_id id : cannot parse integer from empty string"},
};

TEST_F(LoadWorld, NamesTheFirstValueThatDoesNotReadBack) {
    Store store = saved_store();
    // One store serves every case; the two saves below put the fixture rows back before each
    // corruption.
    for (const auto& bad : kBadTables) {
        SCOPED_TRACE(bad.name);
        // A save writes only the rows that changed: the empty world's removes every row,
        // undoing the case before, and the fixture's writes them all again.
        ASSERT_TRUE(store.save_snapshot(World{}, {}, fixture_now()));
        ASSERT_TRUE(store.save_snapshot(fixture_world(), fixture_usage(), fixture_now()));
        // exec runs the corrupting statements against the saved tables.
        exec(store, bad.sql);
        // Read at once, the tables name the same first fault as read in turn.
        for (auto loaded : {store.load_world(fixture_now()), load_at_once(store)}) {
            ASSERT_FALSE(loaded);
            // These are faults in stored content, not errors from SQLite itself.
            EXPECT_FALSE(loaded.error().is_sqlite()) << loaded.error().text();
            if (bad.prefix) {
                EXPECT_TRUE(loaded.error().text().starts_with(bad.message))
                    << loaded.error().text();
            } else {
                EXPECT_EQ(loaded.error().text(), bad.message);
            }
        }
    }
}

TEST_F(LoadWorld, ValuesOfTheWrongStorageClassAreLibraryErrors) {
    // Text columns turn numbers into text, and integer columns numeric text into numbers, so
    // only blobs, reals and words are left to store there.
    Store store = saved_store();
    for (const char* sql : {
             "UPDATE entities SET display_name = x'41'",
             "UPDATE entities SET forgotten_at = x'31' WHERE id = '11'",
             "UPDATE endpoints SET port = 'eighty'",
             "UPDATE endpoints SET port = 80.5",
             "UPDATE capabilities SET name = CAST(x'ff' AS TEXT)",
             "UPDATE observations SET expires_at = x'00' WHERE id = '1'",
             "UPDATE usage SET use_count = 'three'",
             "UPDATE separations SET entity_b = x'3131' WHERE entity_a = '5'",
             "UPDATE meta SET value = x'39' WHERE key = 'schema_version'",
         }) {
        SCOPED_TRACE(sql);
        ASSERT_TRUE(store.save_snapshot(fixture_world(), fixture_usage(), fixture_now()));
        exec(store, sql);
        // Only the in-turn load is checked here.
        auto loaded = store.load_world(fixture_now());
        ASSERT_FALSE(loaded);
        // The load reports these as SQLite errors rather than as content errors.
        EXPECT_TRUE(loaded.error().is_sqlite()) << loaded.error().text();
    }
}

TEST_F(LoadWorld, ReadersKeepStoredFormsAsTheyAre) {
    Store store = saved_store();
    // The script inserts identity keys out of order and sets a forgotten_at that is not a time. It
    // stores identities with an empty line and a trailing newline, adds two endpoints with ports 0
    // and 65535, and writes a support edge with leading zeros. It also adds duplicate and self
    // separations, times in other notations, and ambiguities in both array and object form.
    exec(store, R"sql(
        DELETE FROM identity_keys;
        INSERT INTO identity_keys VALUES ('hostname', 'b', '10'), ('pin', 'z', '10'),
                                         ('hostname', 'a', '10');
        UPDATE entities SET forgotten_at = 'whenever' WHERE id = '12';
        UPDATE capabilities SET identities = 'a' || char(10, 10) || 'b' || char(10);
        INSERT INTO endpoints VALUES ('15', '20', 'ssh', '', 'h', 0, NULL, 'lan', 'hostname'),
                                     ('14', '20', 'ssh', '', 'h', 65535, NULL, 'lan', 'ip');
        INSERT INTO observation_support VALUES ('01', 'entity', '010');
        DELETE FROM separations;
        INSERT INTO separations VALUES ('11', '5'), ('5', '11'), ('4', '4');
        UPDATE observations SET first_seen_at = '2024-03-05 08:08:09+01:00' WHERE id = '1';
        UPDATE observations SET last_seen_at = '2024-03-05t11:00:00.5z' WHERE id = '1';
        UPDATE meta SET value = '[["mac","x",["007","3","3"],"hostname-collision"],
            {"note":1,"reason":"conflicting-strong-keys","entities":[],"value":"v","class":"pin"}]'
            WHERE key = 'ambiguities';
    )sql");
    auto loaded = store.load_world(fixture_now());
    ASSERT_TRUE(loaded) << loaded.error().text();
    const World& w = loaded->world;

    const std::vector<IdentityKey> keys = {
        {KeyClass::Pin, "z"}, {KeyClass::Hostname, "a"}, {KeyClass::Hostname, "b"}};
    // Keys come back pin first, then the hostnames by value, not in the inserted order b, z, a.
    EXPECT_EQ(w.entities.at(EntityId(10)).identity_keys, keys);
    // Any stored forgotten_at marks the entity forgotten, even text that is not a time.
    EXPECT_TRUE(w.entities.at(EntityId(12)).forgotten);

    const Capability& web = w.capabilities.at(CapabilityId(20));
    // The newline-separated "a", "", "b", "" reads back as just "a" and "b".
    EXPECT_EQ(web.identities, (std::vector<std::string>{"a", "b"}));
    std::vector<EndpointId> ids;
    for (const auto& e : web.endpoints) ids.push_back(e.id);
    // Endpoints come back in id order, the new 14 and 15 before the fixture's 21 and 22, and the
    // port limits 0 and 65535 both read.
    EXPECT_EQ(ids, (std::vector<EndpointId>{EndpointId(14), EndpointId(15), EndpointId(21),
                                            EndpointId(22)}));
    EXPECT_EQ(web.endpoints[0].port, 65535);
    EXPECT_EQ(web.endpoints[1].port, 0);

    EXPECT_EQ(w.support, fixture_world().support);  // "01"/"010" is the edge 1 -> entity 10
    // The pairs (11, 5) and (5, 11) collapse to (5, 11), and the self pair (4, 4) is dropped.
    EXPECT_EQ(w.separations,
              (std::set<std::pair<EntityId, EntityId>>{{EntityId(5), EntityId(11)}}));
    // "08:08:09+01:00" with a space separator reads as 07:08:09 UTC; a lower-case "t" and "z" and
    // a half second are accepted too.
    EXPECT_EQ(w.observations.at(ObservationId(1)).first_seen_at, at("2024-03-05T07:08:09Z"));
    EXPECT_EQ(w.observations.at(ObservationId(1)).last_seen_at, at("2024-03-05T11:00:00.5Z"));

    ASSERT_EQ(w.ambiguities.size(), 2u);
    // The array form is class, value, entity ids and reason; "007" reads as 7 and the repeated 3
    // is kept.
    EXPECT_EQ(w.ambiguities[0], (AmbiguityRecord{KeyClass::Mac,
                                                 "x",
                                                 {EntityId(7), EntityId(3), EntityId(3)},
                                                 AmbiguityReason::HostnameCollision}));
    // The object form is read by member name in any order, and the extra "note" member is ignored.
    EXPECT_EQ(w.ambiguities[1],
              (AmbiguityRecord{KeyClass::Pin, "v", {}, AmbiguityReason::ConflictingStrongKeys}));
}

// ---- the ways a load can go ----

TEST_F(LoadWorld, FreshStoreLoadsTheEmptyWorldAndWritesNothing) {
    auto store = Store::open(dir_ / "karvo.db");
    ASSERT_TRUE(store);
    // Opening creates the tables; the load must leave them exactly as they were.
    const auto before = world_table_rows(store->connection());
    auto loaded = store->load_world(fixture_now());
    ASSERT_TRUE(loaded) << loaded.error().text();
    // An empty store starts ids at 1 and the revision at 0.
    EXPECT_TRUE(loaded->world.next_id == 1);
    EXPECT_EQ(loaded->world.revision, 0u);
    EXPECT_TRUE(loaded->world.entities.empty());
    EXPECT_TRUE(loaded->usage.empty());
    EXPECT_EQ(world_table_rows(store->connection()), before);
}

TEST_F(LoadWorld, PolicyVersionChoosesSavedWorldOrRebuild) {
    struct Case {
        const char* policy;
        bool saved;
    };
    // The policy version is read as a number, so "+2" and "02" equal 2. " 2", "two" and "" do not
    // read as 2 and lead to a rebuild, as do 1 and 3. Only 2 keeps the saved world.
    for (const auto& [policy, saved] :
         {Case{"2", true}, Case{"+2", true}, Case{"02", true}, Case{"1", false}, Case{"3", false},
          Case{"two", false}, Case{" 2", false}, Case{"", false}}) {
        SCOPED_TRACE(policy);
        Store store = saved_store();
        exec(store,
             "UPDATE meta SET value = '" + std::string(policy) + "' WHERE key = 'policy_version'");
        // The rebuild reads only observations and decisions: broken derived rows do not matter.
        if (!saved)
            exec(store,
                 "UPDATE entities SET kind = 'x'; UPDATE meta SET value = 'x' "
                 "WHERE key = 'revision'");
        const auto before = world_table_rows(store.connection());

        // read_stored_world returns either the saved world or what a rebuild needs.
        auto stored = read_stored_world(store.connection(), fixture_now());
        ASSERT_TRUE(stored) << stored.error().text();
        auto loaded = store.load_world(fixture_now());
        if (saved) {
            ASSERT_TRUE(std::holds_alternative<LoadedWorld>(*stored));
            ASSERT_TRUE(loaded) << loaded.error().text();
            // All three fixture entities come back.
            EXPECT_EQ(loaded->world.entities.size(), 3u);
            continue;
        }
        const auto* rebuild = std::get_if<WorldToRebuild>(&*stored);
        ASSERT_NE(rebuild, nullptr);
        // The counts are the fixture's: 4 observations, 4 decisions and 2 usage rows.
        EXPECT_EQ(rebuild->observations.size(), 4u);
        EXPECT_EQ(rebuild->decisions.size(), 4u);
        EXPECT_EQ(rebuild->usage.size(), 2u);
        // Rebuilt by replay and saved at once; launch statistics go back as read.
        ASSERT_TRUE(loaded) << loaded.error().text();
        // Here 4 observations + 4 decisions + 1 gives revision 9.
        EXPECT_EQ(loaded->world.revision, 4u + 4u + 1u);
        EXPECT_EQ(loaded->usage, rebuild->usage);
        // The rebuilt world is written back, so the tables change.
        EXPECT_NE(world_table_rows(store.connection()), before);
        // Once saved, the next read takes the saved path with the same usage and revision.
        auto again = read_stored_world(store.connection(), fixture_now());
        ASSERT_TRUE(again) << again.error().text();
        ASSERT_TRUE(std::holds_alternative<LoadedWorld>(*again));
        EXPECT_EQ(std::get<LoadedWorld>(*again).usage, rebuild->usage);
        EXPECT_EQ(std::get<LoadedWorld>(*again).world.revision, 9u);
    }
}

TEST_F(LoadWorld, MetaWithoutPolicyVersionNeverDropsStoredEvidence) {
    struct Case {
        const char* name;
        const char* sql;
        bool rebuild;
    };
    // With no policy version, a rebuild happens whenever observations or decisions remain. With
    // both tables empty the read gives a LoadedWorld, and its entities come back empty rather than
    // taken from the derived rows.
    for (const auto& c : {
             Case{"observations kept", "DELETE FROM decisions", true},
             Case{"decisions kept", "DELETE FROM observations", true},
             Case{"derived rows only", "DELETE FROM observations; DELETE FROM decisions", false},
         }) {
        SCOPED_TRACE(c.name);
        Store store = saved_store();
        exec(store, "DELETE FROM meta WHERE key = 'policy_version'");
        exec(store, c.sql);
        auto stored = read_stored_world(store.connection(), fixture_now());
        ASSERT_TRUE(stored) << stored.error().text();
        EXPECT_EQ(std::holds_alternative<WorldToRebuild>(*stored), c.rebuild);
        auto loaded = store.load_world(fixture_now());
        if (c.rebuild) {
            ASSERT_TRUE(loaded) << loaded.error().text();
            // The revision again counts the evidence read plus one.
            EXPECT_EQ(loaded->world.revision,
                      std::get<WorldToRebuild>(*stored).observations.size() +
                          std::get<WorldToRebuild>(*stored).decisions.size() + 1);
        } else {
            ASSERT_TRUE(loaded) << loaded.error().text();
            EXPECT_TRUE(loaded->world.entities.empty());
        }
    }
}

TEST_F(LoadWorld, DecisionReaderChecksKindThenMembers) {
    struct Case {
        const char* kind;
        const char* payload;
        std::string message;
        bool prefix = false;
    };
    // A payload that is not an object, or that holds observation_id as a number, counts as missing
    // it. The kind is checked before the payload, so "undo" with "{}" names the kind. "separate"
    // reads a before b, so a bad a is reported ahead of the missing b. Malformed JSON gives a text
    // starting "decision: ".
    const Case cases[] = {
        {"retract", "{}", "decision missing observation_id"},
        {"retract", "[]", "decision missing observation_id"},
        {"retract", "{\"observation_id\":5}", "decision missing observation_id"},
        {"undo", "{}", "decision kind undo"},
        {"forget", "{\"entity_id\":\"x\"}", "forget id x: invalid digit found in string"},
        {"separate", "{\"a\":\"1\"}", "decision missing b"},
        {"separate", "{\"a\":\"z\"}", "separate id z: invalid digit found in string"},
        {"forget", "{nope", "decision: ", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.payload);
        Store store = saved_store();
        // Policy version 1 sends the read down the rebuild path, where decisions are read.
        exec(store, "UPDATE meta SET value = '1' WHERE key = 'policy_version'");
        // Kind and payload are bound as parameters ?1 and ?2, so the JSON needs no quoting inside
        // the SQL.
        auto insert = store.connection().execute(
            "INSERT INTO decisions VALUES ('x', '2000-01-01T00:00:00Z', ?1, ?2)", c.kind,
            c.payload);
        ASSERT_TRUE(insert);
        auto stored = read_stored_world(store.connection(), fixture_now());
        // One bad decision fails the whole read.
        ASSERT_FALSE(stored);
        if (c.prefix) {
            EXPECT_TRUE(stored.error().text().starts_with(c.message)) << stored.error().text();
        } else {
            EXPECT_EQ(stored.error().text(), c.message);
        }
    }
}

TEST_F(LoadWorld, DecisionsComeByTimeThenIdWithMembersAsStored) {
    Store store = saved_store();
    // The rows are inserted out of order, one time uses "+00:00" instead of "Z", and the separate
    // payload has its members reversed plus an extra one.
    exec(store, R"sql(
        DELETE FROM decisions;
        INSERT INTO decisions VALUES
            ('b', '2024-01-02T00:00:00Z', 'separate', '{"b":"3","a":"3","extra":[1]}'),
            ('a', '2024-01-02T00:00:00Z', 'forget', '{"entity_id":"7"}'),
            ('c', '2024-01-01T00:00:00+00:00', 'retract', '{"observation_id":"9"}');
    )sql");
    auto decisions = load_decisions(store.connection());
    ASSERT_TRUE(decisions) << decisions.error().text();
    // Order is time first, then the decision's id, so "a" comes before "b" at the same time. The
    // offset form reads the same as Z, extra members are ignored, and separating an entity from
    // itself is kept as stored.
    EXPECT_EQ(*decisions, (std::vector<Decision>{
                              {at("2024-01-01T00:00:00Z"), Retract{ObservationId(9)}},
                              {at("2024-01-02T00:00:00Z"), Forget{EntityId(7)}},
                              {at("2024-01-02T00:00:00Z"), Separate{EntityId(3), EntityId(3)}},
                          }));
}

}  // namespace
}  // namespace karvo::core

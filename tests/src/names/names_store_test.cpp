/*
 * Checks the three name tables through their read, write and load functions. Each row of kTables
 * drives one table, so the same assertions run against device names, capability names and device
 * groups. The NamesDb fixture gives each test a fresh database with the whole schema, and the
 * tests reach its connection through names. A write with a value inserts or replaces the keyed
 * row, a write with nullopt deletes it, and a read returns the rows as a map. A load turns a
 * failure into an empty map and prints the table's line prefix followed by the database error.
 */
#include "src/names/names_store.hpp"

#include <gtest/gtest.h>

#include <regex>

#include "tests/src/names/names_test_db.hpp"

using namespace karvo;

namespace {

using NamesStore = karvo::testing::NamesDb;

using Read = std::expected<NamesMap, std::string> (*)(core::sqlite::Connection&);
using Write = std::expected<void, std::string> (*)(core::sqlite::Connection&, std::string_view,
                                                   const std::optional<std::string>&);
// Groups one table's functions with name, which is spliced into SQL text, and line, the prefix a
// failing load is expected to print before the database error.
struct Table {
    const char* name;
    Read read;
    Write write;
    NamesMap (*load)(LockedConnection&);
    const char* line;
};
const Table kTables[] = {
    {"device_names", read_device_names, set_device_name, load_device_names, "device names: "},
    {"capability_names", read_capability_names, set_capability_name, load_capability_names,
     "capability names: "},
    {"device_groups", read_device_groups, set_device_group, load_device_groups, "device groups: "},
};

}  // namespace

// host:b is written three times but must leave one row holding the last value. Removing
// host:missing, which has no row, must still succeed.
TEST_F(NamesStore, WritesReplacesAndRemovesRows) {
    for (const auto& t : kTables) {
        auto& db = names->connection;
        ASSERT_TRUE(t.write(db, "host:b", "one"));
        ASSERT_TRUE(t.write(db, "host:a", "two"));
        ASSERT_TRUE(t.write(db, "host:b", "three"));
        EXPECT_EQ(t.read(db), (NamesMap{{"host:a", "two"}, {"host:b", "three"}})) << t.name;
        ASSERT_TRUE(t.write(db, "host:b", std::nullopt));
        ASSERT_TRUE(t.write(db, "host:missing", std::nullopt));
        EXPECT_EQ(t.read(db), (NamesMap{{"host:a", "two"}})) << t.name;

        // Only host:a remains at this point, so the first step reads its stamp. It must be a UTC
        // time to the second in the ISO 8601 form shown.
        auto stamp = db.prepare(std::string("SELECT updated_at FROM ") + t.name);
        ASSERT_TRUE(stamp && *stamp->step());
        EXPECT_TRUE(std::regex_match(stamp->text(0).value_or(""),
                                     std::regex(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\dZ)")));
    }
}

// The keys are inserted out of order and must come back sorted by bytes: entity, host, mac by
// prefix, and within host the uppercase Z (0x5A) before the lowercase a (0x61).
TEST_F(NamesStore, MapsFollowKeyBytes) {
    auto& db = names->connection;
    for (const char* key : {"mac:\xc3\xa9", "host:Z", "host:a", "entity:9"}) {
        ASSERT_TRUE(set_device_name(db, key, "x"));
    }
    const auto map = read_device_names(db);
    ASSERT_TRUE(map);
    std::string order;
    for (const auto& [key, name] : *map) order += key + " ";
    EXPECT_EQ(order, "entity:9 host:Z host:a mac:\xc3\xa9 ");
}

// The first load shows load_device_names reading through the shared LockedConnection. After each
// drop, read must fail with the database text, both write forms must fail, and load must return
// empty while printing its prefix and that same text.
TEST_F(NamesStore, FailuresReportTheDatabaseText) {
    ASSERT_TRUE(set_device_name(names->connection, "host:a", "x"));
    EXPECT_EQ(load_device_names(*names), (NamesMap{{"host:a", "x"}}));
    for (const auto& t : kTables) {
        exec(std::string("DROP TABLE ") + t.name);
        auto read = t.read(names->connection);
        ASSERT_FALSE(read);
        EXPECT_EQ(read.error(), std::string("no such table: ") + t.name);
        EXPECT_FALSE(t.write(names->connection, "host:a", "x"));
        EXPECT_FALSE(t.write(names->connection, "host:a", std::nullopt));

        ::testing::internal::CaptureStderr();
        EXPECT_TRUE(t.load(*names).empty());
        EXPECT_EQ(::testing::internal::GetCapturedStderr(),
                  std::string(t.line) + "no such table: " + t.name + "\n");
    }
}

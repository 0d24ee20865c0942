#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "core/store/schema_version.hpp"
#include "core/store/store.hpp"
#include "tests/core/store/temp_dir.hpp"

namespace karvo::core {
namespace {

using Rows = std::vector<std::vector<std::string>>;

// A plain connection that does not go through Store::open, so reads see the file as it was stored.
sqlite::Connection raw(const std::filesystem::path& path) {
    auto c = sqlite::Connection::open(path.string(), 0);
    EXPECT_TRUE(c) << c.error().message;
    return std::move(*c);
}

// Every value of every row, NULL as "<null>", integers as decimal text.
Rows query(sqlite::Connection& c, const std::string& sql) {
    auto stmt = c.prepare(sql);
    EXPECT_TRUE(stmt) << sql << ": " << stmt.error().message;
    Rows rows;
    while (stmt && stmt->step().value_or(false)) {
        std::vector<std::string> row;
        for (int i = 0; i < stmt->column_count(); ++i) {
            // optional_text fails on an integer column, so the loop falls back to reading the
            // value as an integer; -1 marks a value that is neither.
            if (auto t = stmt->optional_text(i); t) {
                row.push_back(t->value_or("<null>"));
            } else {
                row.push_back(std::to_string(stmt->integer(i).value_or(-1)));
            }
        }
        rows.push_back(std::move(row));
    }
    return rows;
}

// Opens its own connection for the one query and closes it when it goes out of scope.
Rows query(const std::filesystem::path& path, const std::string& sql) {
    auto c = raw(path);
    return query(c, sql);
}

// The columns of a table in order, joined with ",".
std::string columns(sqlite::Connection& c, const std::string& table) {
    std::string out;
    // The table name is pasted into the SQL text, so it must be a plain identifier.
    for (const auto& row : query(c, "SELECT name FROM pragma_table_info('" + table + "')")) {
        out += (out.empty() ? "" : ",") + row[0];
    }
    return out;
}

// Every schema object with its columns: what opening must produce, whatever the path to it.
std::map<std::string, std::string> shape(const std::filesystem::path& path) {
    auto c = raw(path);
    std::map<std::string, std::string> out;
    for (const auto& row : query(c, "SELECT type, name, tbl_name FROM sqlite_master")) {
        // A table maps to its column list, and an index or other object maps to its table. For
        // example, "index candidates_by_mac" maps to "candidates". Two files are equal only when
        // both names and columns match.
        out[row[0] + " " + row[1]] = row[0] == "table" ? columns(c, row[1]) : row[2];
    }
    return out;
}

Rows meta(const std::filesystem::path& path) {
    return query(path, "SELECT key, value FROM meta ORDER BY key");
}

void exec(const std::filesystem::path& path, const std::string& sql) {
    auto c = raw(path);
    auto done = c.exec(sql);
    ASSERT_TRUE(done) << sql << ": " << done.error().message;
}

// A file as an older program left it: the objects of later versions removed and the version
// row rewritten (version 1 stores none).
void make_at_version(const std::filesystem::path& path, unsigned version,
                     bool keep_section = false) {
    // Starts from the complete current schema, so only removals are needed to reach an older
    // version.
    ASSERT_TRUE(Store::open(path));
    // These are the tables each version introduced. No version 5 entry appears because that step
    // only adds the section column, which is handled separately.
    const std::map<unsigned, std::vector<std::string>> added = {
        {2, {"manual_pins"}},
        {3, {"candidates", "candidate_settings"}},
        {4, {"projection_pins", "projection_revisions", "icons", "icon_assignments"}},
        {6, {"device_names"}},
        {7, {"device_groups"}},
        {8, {"capability_names"}},
        {9, {"bookmarks"}},
    };
    std::string sql;
    // Version 4 lacks the section column added by the step to 5. keep_section leaves the column in
    // place, to check that migration tolerates a column that already exists.
    if (version == 4 && !keep_section) sql += "ALTER TABLE projection_pins DROP COLUMN section;";
    for (const auto& [since, tables] : added) {
        // Tables added at or before the target stay. For example, version 3 keeps manual_pins,
        // candidates and candidate_settings but drops every table from versions 4 to 9.
        if (since <= version) continue;
        for (const auto& t : tables) sql += "DROP TABLE " + t + ";";
    }
    // A version-1 file is recognised by the absence of the meta row, not by a stored value.
    sql += version == 1 ? std::string("DELETE FROM meta;")
                        : "UPDATE meta SET value = '" + std::to_string(version) + "';";
    exec(path, sql);
}

std::string open_error(const std::filesystem::path& path) {
    auto opened = Store::open(path);
    // "<opened>" stands for success, so every outcome compares as a single string.
    return opened ? std::string("<opened>") : opened.error().text();
}

TEST(StoreOpen, FreshFileGetsTheWholeSchemaAndOnlyTheVersionRow) {
    testing::TempDir dir;
    const auto path = dir / "a/b/karvo.db";  // two missing levels are created
    auto store = Store::open(path);
    ASSERT_TRUE(store) << store.error().text();

    auto& c = store->connection();
    // The opened store reports WAL journaling, foreign keys on and a 5000 ms busy timeout, each as
    // a one-row result.
    EXPECT_EQ(query(c, "PRAGMA journal_mode"), Rows{{"wal"}});
    EXPECT_EQ(query(c, "PRAGMA foreign_keys"), Rows{{"1"}});
    EXPECT_EQ(query(c, "PRAGMA busy_timeout"), Rows{{"5000"}});
    EXPECT_EQ(meta(path), (Rows{{"schema_version", "9"}}));

    const std::map<std::string, std::string> expected = {
        {"meta", "key,value"},
        {"observations",
         "id,source,fingerprint,first_seen_at,last_seen_at,expires_at,retracted_at,status,payload"},
        {"observation_support", "observation_id,subject_kind,subject_id"},
        {"decisions", "id,at,kind,payload"},
        {"entities", "id,kind,display_name,presence,created_at,forgotten_at,absorbed_by"},
        {"identity_keys", "class,value,entity_id"},
        {"separations", "entity_a,entity_b"},
        {"capabilities", "id,entity_id,natural_key,kind,name,presence,identities"},
        {"endpoints", "id,capability_id,scheme,service_type,host,port,path,scope,locator"},
        {"service_catalog",
         "provider_family,service_type,policy,classifier,launch_scheme,probe_kind,seed,decided"},
        {"service_override", "entity_id,service_type,policy"},
        {"locators", "entity_id,ip,scope,expires_at"},
        {"usage", "capability_id,last_used_at,use_count"},
        {"projection_appearance", "projection,skin_id,mode,revision"},
        {"projection_locale", "projection,locale_id,revision"},
        {"manual_pins", "pin,kind,allocated_at,retired_at"},
        {"candidates",
         "id,host_mac,address,port,scheme,path,title,server,first_seen_at,last_seen_at,"
         "last_checked_at,failure_count,last_error,status,accepted_observation_id"},
        {"candidate_settings", "key,value"},
        {"projection_pins",
         "projection,position,capability_id,locator,scheme,last_name,created_at,section"},
        {"projection_revisions", "projection,revision"},
        {"icons", "hash,mime,bytes,width,height,source_url,origin_trust,created_at"},
        {"icon_assignments", "target_kind,target_id,target_locator,hash,origin,updated_at"},
        {"device_names", "key,name,updated_at"},
        {"device_groups", "key,group_id,updated_at"},
        {"capability_names", "key,name,updated_at"},
        {"bookmarks",
         "id,url,name,alias,created_at,updated_at,last_opened_at,open_count,legacy_locator"},
    };
    std::map<std::string, std::string> tables;
    // Names starting with sqlite_ are internal tables and are left out of the comparison.
    for (const auto& row :
         query(c,
               "SELECT name FROM sqlite_master WHERE type = 'table' AND name NOT LIKE "
               "'sqlite_%'")) {
        tables[row[0]] = columns(c, row[0]);
    }
    EXPECT_EQ(tables, expected);
    // sql IS NOT NULL skips the automatic indexes that sqlite creates for PRIMARY KEY and UNIQUE
    // constraints, which have no SQL text.
    EXPECT_EQ(query(c,
                    "SELECT name, tbl_name FROM sqlite_master WHERE type = 'index' AND sql "
                    "IS NOT NULL ORDER BY name"),
              (Rows{{"candidates_by_addr", "candidates"},
                    {"candidates_by_mac", "candidates"},
                    {"observations_active", "observations"}}));
}

TEST(StoreOpen, UniqueIndexesLimitOnlyTheirRows) {
    testing::TempDir dir;
    auto store = Store::open(dir / "karvo.db");
    ASSERT_TRUE(store);
    auto& c = store->connection();
    // Every row has the same source, fingerprint and times, so only status decides whether the
    // unique index applies. A second active row fails, while repeated expired or retracted rows
    // pass.
    const auto obs = [&](const char* id, const char* status) {
        return c.execute(
            "INSERT INTO observations VALUES (?1, 's', 'f', 't', 't', NULL, NULL, ?2, '[]')", id,
            status);
    };
    EXPECT_TRUE(obs("1", "active"));
    EXPECT_FALSE(obs("2", "active"));
    EXPECT_TRUE(obs("3", "expired"));
    EXPECT_TRUE(obs("4", "retracted"));
    EXPECT_TRUE(obs("5", "retracted"));
    EXPECT_FALSE(obs("6", "gone"));  // the status check

    // With a MAC, a second row for the same MAC and service fails even at another address. Without
    // a MAC, rows conflict only when they share an address.
    const auto cand = [&](std::optional<std::string> mac, const char* addr) {
        return c.execute(
            "INSERT INTO candidates (host_mac, address, port, scheme, path, first_seen_at, "
            "last_seen_at, last_checked_at, status) VALUES (?1, ?2, 80, 'http', '/', 't', 't', "
            "'t', 'new')",
            mac, addr);
    };
    EXPECT_TRUE(cand("aa", "10.0.0.1"));
    EXPECT_FALSE(cand("aa", "10.0.0.2"));  // same device, same service
    // A NULL-MAC row is outside the MAC uniqueness, so it may share an address with a row that has
    // a MAC.
    EXPECT_TRUE(cand(std::nullopt, "10.0.0.1"));
    EXPECT_FALSE(cand(std::nullopt, "10.0.0.1"));
    EXPECT_TRUE(cand(std::nullopt, "10.0.0.2"));
}

TEST(StoreOpen, ReopeningChangesNothing) {
    testing::TempDir dir;
    const auto path = dir / "karvo.db";
    ASSERT_TRUE(Store::open(path));
    // An entity row and a section value are written between the two opens, and the second open
    // must leave both untouched.
    exec(path,
         "INSERT INTO entities VALUES ('1', 'device', 'nas', 'current', 't', NULL, NULL);"
         "INSERT INTO projection_pins (projection, position, capability_id, locator, last_name, "
         "created_at, section) VALUES ('p', 0, '2', 'l', 'n', 't', 'top');");
    const auto before = shape(path);
    ASSERT_TRUE(Store::open(path));
    EXPECT_EQ(shape(path), before);
    EXPECT_EQ(meta(path), (Rows{{"schema_version", "9"}}));
    EXPECT_EQ(query(path, "SELECT id, kind FROM entities"), (Rows{{"1", "device"}}));
    EXPECT_EQ(query(path, "SELECT section FROM projection_pins"), Rows{{"top"}});
}

TEST(StoreOpen, EveryOlderVersionMigratesToTheFullSchemaKeepingRows) {
    testing::TempDir dir;
    const auto reference = dir / "fresh.db";
    ASSERT_TRUE(Store::open(reference));
    const auto full = shape(reference);

    // Versions 1 to 8 are every version below the current 9. Version 4 runs twice, with and
    // without the section column.
    for (unsigned version = 1; version <= 8; ++version) {
        for (bool keep_section : {false, true}) {
            if (keep_section && version != 4) continue;
            SCOPED_TRACE(::testing::Message()
                         << "version " << version << " section " << keep_section);
            const auto path = dir / ("v" + std::to_string(version) + std::to_string(keep_section));
            make_at_version(path, version, keep_section);
            // A row written before migration must still read back afterwards. 'site' is a kind the
            // first step accepts, unlike 'host' in the test below.
            exec(path,
                 "INSERT INTO entities VALUES ('1', 'site', 'home', 'stale', 't', NULL, "
                 "NULL)");
            ASSERT_EQ(open_error(path), "<opened>");
            // Having the same shape as a fresh file means migration yields the same tables,
            // columns and indexes, whatever version it starts from.
            EXPECT_EQ(shape(path), full);
            EXPECT_EQ(meta(path), (Rows{{"schema_version", "9"}}));
            EXPECT_EQ(query(path, "SELECT id, kind FROM entities"), (Rows{{"1", "site"}}));
        }
    }
}

TEST(StoreOpen, AFailedStepKeepsTheStepsCommittedBeforeIt) {
    // An index already holding a table's name makes that table's creation fail.
    struct Case {
        unsigned start;
        std::string blocker;
        std::string version_after;
        std::string absent;   // created earlier in the failed step, rolled back
        std::string present;  // from a step committed before the failure
    };
    // Case starting at 3: the steps to 4 and 5 commit, so icons and the section column exist, then
    // creating device_names fails and the version stays 5. Case starting at 2: the step creates
    // candidates, then fails on candidate_settings, and its rollback also removes candidates.
    const Case cases[] = {
        {2, "candidate_settings", "2", "candidates", "manual_pins"},
        {3, "device_names", "5", "device_names", "icons"},
        {8, "bookmarks", "8", "bookmarks", "capability_names"},
    };
    testing::TempDir dir;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.blocker);
        const auto path = dir / c.blocker;
        make_at_version(path, c.start);
        // Indexes and tables share one name space in the schema, so creating a table with this
        // name fails with the library's own message.
        exec(path, "CREATE INDEX " + c.blocker + " ON meta (value)");
        const auto error = Store::open(path);
        ASSERT_FALSE(error);
        EXPECT_TRUE(error.error().is_sqlite());
        EXPECT_EQ(error.error().text(), "there is already an index named " + c.blocker);
        // The version row shows the last step that committed, not the version the failed step
        // aimed at.
        EXPECT_EQ(meta(path), (Rows{{"schema_version", c.version_after}}));
        const auto objects = shape(path);
        EXPECT_FALSE(objects.contains("table " + c.absent));
        EXPECT_TRUE(objects.contains("table " + c.present));
    }
    // The section column of step 4 to 5 was committed on the way.
    auto stopped = raw(dir / "device_names");
    EXPECT_TRUE(columns(stopped, "projection_pins").ends_with(",section"));
}

TEST(StoreOpen, UnknownEntityKindStopsTheFirstStep) {
    testing::TempDir dir;
    const auto path = dir / "karvo.db";
    make_at_version(path, 1);
    // 'host' is not a kind the first step accepts. The step stops before writing anything, so meta
    // stays empty (version 1) and manual_pins is never created.
    exec(path, "INSERT INTO entities VALUES ('1', 'host', 'x', 'current', 't', NULL, NULL)");
    EXPECT_EQ(open_error(path), "迁移中止：不认识的实体种类 host");
    EXPECT_EQ(meta(path), Rows{});
    EXPECT_FALSE(shape(path).contains("table manual_pins"));
}

TEST(StoreOpen, StoredVersionTexts) {
    struct Case {
        std::string stored;
        std::string outcome;
    };
    // Numbers above 9, even the largest 32-bit value, are refused as newer, and 0 has no
    // migration. Texts that are not plain decimals within 32 bits are reported with the raw stored
    // text, so spaces stay visible; 4294967296 is one of these. "+9" and "09" read as 9, the
    // current version, so open succeeds.
    const Case cases[] = {
        {"10", "数据库结构版本 10 比本程序支持的 9 新，拒绝打开"},
        {"4294967295", "数据库结构版本 4294967295 比本程序支持的 9 新，拒绝打开"},
        {"0", "没有从版本 0 出发的迁移"},
        {"abc", "schema_version abc"},
        {"", "schema_version "},
        {" 9", "schema_version  9"},
        {"9 ", "schema_version 9 "},
        {"-1", "schema_version -1"},
        {"+", "schema_version +"},
        {"4294967296", "schema_version 4294967296"},
        {"+9", "<opened>"},
        {"09", "<opened>"},
    };
    testing::TempDir dir;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.stored);
        // &c - cases is the case index, giving each case its own file.
        const auto path = dir / ("v" + std::to_string(&c - cases));
        ASSERT_TRUE(Store::open(path));
        exec(path, "UPDATE meta SET value = '" + c.stored + "'");
        const auto before = shape(path);
        EXPECT_EQ(open_error(path), c.outcome);
        // Refused or current, the file is left as it was.
        EXPECT_EQ(shape(path), before);
        EXPECT_EQ(meta(path), (Rows{{"schema_version", c.stored}}));
    }
}

TEST(StoreOpen, VersionValueOfAnotherTypeIsALibraryError) {
    testing::TempDir dir;
    const auto path = dir / "karvo.db";
    ASSERT_TRUE(Store::open(path));
    // A blob literal replaces the text value, so reading the version fails as a library error
    // rather than as a parse of the text.
    exec(path, "UPDATE meta SET value = X'39'");
    auto c = raw(path);
    auto version = read_schema_version(c);
    ASSERT_FALSE(version);
    EXPECT_TRUE(version.error().is_sqlite());
    EXPECT_FALSE(Store::open(path));
}

TEST(StoreOpen, OnlyTheDuplicateColumnErrorIsIgnored) {
    testing::TempDir dir;
    const auto path = dir / "karvo.db";
    // raw creates the file, so the view already exists when Store::open first runs. Its attempt to
    // add a column to the view fails with an error that is not the ignored duplicate-column one.
    exec(path, "CREATE VIEW endpoints AS SELECT 1 AS id");
    const auto opened = Store::open(path);
    ASSERT_FALSE(opened);
    EXPECT_TRUE(opened.error().is_sqlite());
    EXPECT_EQ(opened.error().text(), "Cannot add a column to a view");
}

TEST(StoreOpen, FileThatIsNotADatabase) {
    testing::TempDir dir;
    const auto path = dir / "karvo.db";
    // A file full of text has no SQLite header, so opening it gives SQLITE_NOTADB.
    std::ofstream(path) << std::string(4096, 'x');
    const auto opened = Store::open(path);
    ASSERT_FALSE(opened);
    EXPECT_EQ(std::get<StoreError::Sqlite>(opened.error().kind).code, SQLITE_NOTADB);
}

TEST(StoreOpen, ParentDirectory) {
    struct Case {
        std::string path;
        std::optional<std::string> parent;
    };
    // There is nothing to create for a bare name, the root or an empty path. In "a//b/", b is
    // taken as the file name, so the parent is "a".
    const Case cases[] = {
        {"karvo.db", std::nullopt}, {"/karvo.db", "/"},
        {"a/b/karvo.db", "a/b"},    {"a//b/", "a"},
        {"./karvo.db", "."},        {"../karvo.db", ".."},
        {"/", std::nullopt},        {"", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(parent_to_create(c.path), c.parent) << c.path;

    testing::TempDir dir;
    std::ofstream(dir / "file") << "x";
    const auto blocked = dir / "file/sub/karvo.db";
    // A regular file where a directory is needed makes directory creation fail. The error carries
    // the path and the system message.
    EXPECT_EQ(open_error(blocked), "create " + (dir / "file/sub").string() + ": Not a directory");

    // A bare file name opens in the working directory and creates nothing else.
    const auto cwd = std::filesystem::current_path();
    // The working directory is restored right after the open, before any check runs.
    std::filesystem::current_path(dir.path());
    const auto bare = open_error("karvo.db");
    std::filesystem::current_path(cwd);
    EXPECT_EQ(bare, "<opened>");
    EXPECT_TRUE(std::filesystem::is_regular_file(dir / "karvo.db"));
}

}  // namespace
}  // namespace karvo::core

/*
 * Tests that open_app_stores opens every application store over one database, and that each
 * failure is prefixed with the store it came from. It also checks that the service catalog is
 * seeded on first open. The fixture opens core::Store at the database path before each test. exec
 * then reaches the same file through a separate app connection to alter it. TearDown resets the
 * process-wide catalog and policy that the opens fill.
 */
#include "src/stores/app_stores.hpp"

#include <gtest/gtest.h>

#include "core/policy/service_catalog.hpp"
#include "core/policy/service_policy.hpp"
#include "core/store/store.hpp"
#include "src/stores/service_catalog_store.hpp"
#include "tests/support/temp_dir.hpp"

using namespace karvo;

class AppStoresTest : public ::testing::Test {
  protected:
    void SetUp() override { ASSERT_TRUE(core::Store::open(database_path(dir.path()))); }
    void TearDown() override {
        core::reset_service_catalog_for_tests();
        core::reset_service_policy_for_tests();
    }

    void exec(const std::string& sql) {
        auto db = open_app_connection(database_path(dir.path()));
        ASSERT_TRUE(db && db->exec(sql)) << sql;
    }

    karvo::testing::TempDir dir;
};

TEST_F(AppStoresTest, OpensEveryStoreAndReplacesTheOldControlTable) {
    // An old control table left in the file must be gone after the open, leaving control_blocks as
    // the only table whose name matches.
    exec("CREATE TABLE control_grants (x TEXT)");
    auto stores = open_app_stores(dir.path());
    ASSERT_TRUE(stores.has_value()) << stores.error();
    auto& control = stores->control->connection;
    auto stmt =
        control.prepare("SELECT group_concat(name) FROM sqlite_master WHERE name LIKE 'control_%'");
    ASSERT_TRUE(stmt && stmt->step());
    EXPECT_EQ(stmt->text(0).value_or(""), "control_blocks");
    for (const auto& store : {stores->manual_pins, stores->candidates, stores->launchpad,
                              stores->icons, stores->bookmarks, stores->names}) {
        EXPECT_TRUE(store);
    }
}

TEST_F(AppStoresTest, FailureLines) {
    const struct {
        const char* drop;
        const char* line_start;
    } cases[] = {
        {"manual_pins", "manual pins: manual_pins: no such table: manual_pins"},
        {"projection_pins", "launchpad: launchpad: no such table: projection_pins"},
        {"icon_assignments", "icons: icons: no such table"},
        {"bookmarks", "bookmarks: no such table"},
        {"device_groups", "device groups: no such table"},
        {"capability_names", "capability names: no such table"},
    };
    // Each case renames one table away and expects the open to fail with a message beginning with
    // that store's name. It then renames the table back, so the next case starts from the full
    // schema.
    for (const auto& c : cases) {
        exec(std::string("ALTER TABLE ") + c.drop + " RENAME TO aside");
        auto stores = open_app_stores(dir.path());
        ASSERT_FALSE(stores.has_value()) << c.drop;
        EXPECT_TRUE(stores.error().starts_with(c.line_start)) << stores.error();
        exec(std::string("ALTER TABLE aside RENAME TO ") + c.drop);
    }

    // A database file that cannot be opened: the open line (the catalog names its path).
    const auto missing = dir.path() / "no" / "such";
    // The directory does not exist, so the failure that comes back is the one from manual pins,
    // the first store opened.
    auto stores = open_app_stores(missing);
    ASSERT_FALSE(stores.has_value());
    EXPECT_TRUE(stores.error().starts_with("manual pins: ")) << stores.error();
}

TEST_F(AppStoresTest, ServiceCatalogStartUp) {
    auto catalog = open_service_catalog(dir.path());
    ASSERT_TRUE(catalog.has_value()) << catalog.error();
    auto stmt = (*catalog)->connection.prepare(
        "SELECT count(*) || '|' || sum(seed) || '|' || sum(decided) FROM service_catalog");
    ASSERT_TRUE(stmt && stmt->step());
    // 39 rows, every one a seed and none yet decided.
    EXPECT_EQ(stmt->text(0).value_or(""), "39|39|0");
    EXPECT_TRUE(core::find_service_catalog_row("_ipp._tcp").row);

    // An index now holds the name service_override, so creating the table of that name fails.
    exec("DROP TABLE service_override; CREATE INDEX service_override ON service_catalog (policy)");
    auto failed = open_service_catalog(dir.path());
    ASSERT_FALSE(failed.has_value());
    EXPECT_TRUE(failed.error().starts_with("create service override: ")) << failed.error();

    const auto file = dir.write("plain", "x");
    // A plain file given as the data directory makes the database path beneath it unopenable, and
    // the message names that path.
    auto unopenable = open_service_catalog(file);
    ASSERT_FALSE(unopenable.has_value());
    EXPECT_TRUE(unopenable.error().starts_with("open service catalog " +
                                               (file / "karvo.db").string() + ": "))
        << unopenable.error();
}

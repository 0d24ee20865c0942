/*
 * Tests set_up_service_catalog, which brings the service_catalog table to its current columns,
 * merges the built-in seed into it, and fills the process-wide catalog and policy registries. A
 * fresh store gets the 39 seed rows. A table of the older column set is migrated through a
 * service_catalog_old table that is gone afterwards, whether the migration succeeds or fails. A
 * table of any other shape is left as it is. The merge rewrites only rows not marked decided, and
 * running set-up again changes nothing.
 */
#include "core/catalog/catalog_setup.hpp"

#include <gtest/gtest.h>

#include "core/base/ids.hpp"
#include "core/policy/service_catalog.hpp"
#include "core/policy/service_policy.hpp"
#include "tests/core/catalog/catalog_fixture.hpp"

using namespace karvo::core;
using karvo::core::testing::CatalogTest;

namespace {

// The older shape has no provider_family or classifier column and names its scheme and probe
// columns differently. It holds one decided seed row, one undecided seed row, and one decided row
// that is not in the seed.
constexpr const char* kOldShape = R"sql(
DROP TABLE service_catalog;
CREATE TABLE service_catalog (
    service_type TEXT PRIMARY KEY,
    policy TEXT NOT NULL,
    scheme TEXT,
    probe TEXT,
    seed INTEGER NOT NULL DEFAULT 0,
    decided INTEGER NOT NULL DEFAULT 0
);
INSERT INTO service_catalog VALUES ('_ipp._tcp', 'deny', 'ipp', 'tcp', 1, 1);
INSERT INTO service_catalog VALUES ('_ssh._tcp', 'allow', 'ssh', 'ssh', 1, 0);
INSERT INTO service_catalog VALUES ('_mine._tcp', 'allow', 'mine', 'tcp', 0, 1);
)sql";

using SetUpCatalog = CatalogTest;

}  // namespace

TEST_F(SetUpCatalog, FreshDatabaseHoldsTheSeed) {
    set_up_catalog();
    // All 39 rows come from the seed and none is marked decided.
    EXPECT_EQ(query("SELECT count(*), sum(seed), sum(decided) FROM service_catalog"), "39|39|0");
    EXPECT_EQ(find_service_catalog_row("_ipp._tcp").row->classifier, CapabilityKind::Printing);
    EXPECT_EQ(find_service_catalog_row("_amzn-alexa._tcp").row->classifier,
              CapabilityKind::Unknown);
    // With no entity, only the catalog policy applies.
    EXPECT_TRUE(is_service_denied(std::nullopt, "_airplay._tcp"));
    EXPECT_FALSE(is_service_denied(std::nullopt, "_http._tcp"));

    // A second start changes nothing.
    const auto before = query(
        "SELECT group_concat(service_type || policy || classifier || seed) "
        "FROM service_catalog");
    set_up_catalog();
    EXPECT_EQ(query("SELECT group_concat(service_type || policy || classifier || seed) "
                    "FROM service_catalog"),
              before);
}

TEST_F(SetUpCatalog, OldShapeMigratesKeepingDecisions) {
    exec(kOldShape);
    set_up_catalog();
    EXPECT_EQ(query("SELECT count(*) FROM sqlite_master WHERE name = 'service_catalog_old'"), "0");
    // Decided: policy kept, the migration's 'unknown' classifier upgraded by the seed.
    EXPECT_EQ(query("SELECT provider_family, policy, classifier, launch_scheme, probe_kind, seed, "
                    "decided FROM service_catalog WHERE service_type = '_ipp._tcp'"),
              "dns-sd|deny|printing|ipp|tcp|1|1");
    EXPECT_EQ(query("SELECT policy, classifier, seed, decided FROM service_catalog "
                    "WHERE service_type = '_mine._tcp'"),
              "allow|unknown|0|1");
    // The undecided seed row is rewritten from the seed, gaining its classifier.
    EXPECT_EQ(query("SELECT policy, classifier FROM service_catalog "
                    "WHERE service_type = '_ssh._tcp'"),
              "allow|remote-shell");
    // The 39 seed rows plus _mine._tcp.
    EXPECT_EQ(query("SELECT count(*) FROM service_catalog"), "40");

    // The next start finds the current shape and does not migrate again.
    exec("UPDATE service_catalog SET classifier = 'camera' WHERE service_type = '_mine._tcp'");
    set_up_catalog();
    EXPECT_EQ(query("SELECT classifier FROM service_catalog WHERE service_type = '_mine._tcp'"),
              "camera");
}

TEST_F(SetUpCatalog, FailedMigrationLeavesTheOldTable) {
    // The table lacks a probe column, so the copy into the new shape fails.
    exec(
        "DROP TABLE service_catalog; CREATE TABLE service_catalog (service_type TEXT, "
        "policy TEXT, scheme TEXT, seed INTEGER, decided INTEGER);"
        "INSERT INTO service_catalog VALUES ('_a._tcp', 'deny', 'a', 0, 1);");
    const auto failed = set_up_service_catalog(*db);
    ASSERT_FALSE(failed.has_value());
    EXPECT_TRUE(failed.error().starts_with("migrate service catalog: ")) << failed.error();
    // On failure the temporary table is gone and the original table and row are back unchanged.
    EXPECT_EQ(query("SELECT count(*) FROM sqlite_master WHERE name = 'service_catalog_old'"), "0");
    EXPECT_EQ(query("SELECT service_type, policy, scheme FROM service_catalog"), "_a._tcp|deny|a");
}

TEST_F(SetUpCatalog, MergeTouchesOnlyUndecidedRows) {
    // The rows cover a decided seed row, decided rows with NULL and 'unknown' classifiers, an
    // undecided seed row, and an undecided row that is not in the seed.
    exec(R"sql(
INSERT INTO service_catalog VALUES ('dns-sd', '_http._tcp', 'deny', 'application', 'http', 'http', 1, 1);
INSERT INTO service_catalog VALUES ('dns-sd', '_ipp._tcp', 'allow', NULL, 'x', 'x', 0, 1);
INSERT INTO service_catalog VALUES ('dns-sd', '_hue._tcp', 'allow', 'unknown', 'x', 'x', 0, 1);
INSERT INTO service_catalog VALUES ('dns-sd', '_smb._tcp', 'ask', 'unknown', 'smb', 'tcp', 0, 0);
INSERT INTO service_catalog VALUES ('dns-sd', '_gone._tcp', 'deny', 'unknown', 'gone', 'tcp', 1, 0);
)sql");
    set_up_catalog();
    const struct {
        const char* type;
        const char* row;
    } cases[] = {
        {"_http._tcp", "deny|application|http|http|1|1"},
        {"_ipp._tcp", "allow|NULL|x|x|0|1"},     // only the exact 'unknown' is replaced
        {"_hue._tcp", "allow|unknown|x|x|0|1"},  // the seed's own classifier is 'unknown'
        {"_smb._tcp", "allow|file-access|smb|tcp|1|0"},
        {"_gone._tcp", "deny|unknown|gone|tcp|1|0"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(query(std::string("SELECT policy, classifier, launch_scheme, probe_kind, seed, "
                                    "decided FROM service_catalog WHERE service_type = '") +
                        c.type + "'"),
                  c.row)
            << c.type;
    }
    // A decided row reset to 'unknown' gets the seed's classifier back but keeps its deny policy.
    exec("UPDATE service_catalog SET classifier = 'unknown' WHERE service_type = '_http._tcp'");
    set_up_catalog();
    EXPECT_EQ(query("SELECT policy, classifier FROM service_catalog "
                    "WHERE service_type = '_http._tcp'"),
              "deny|application");
}

TEST_F(SetUpCatalog, TableOfAnotherShapeIsLeftAlone) {
    exec("DROP TABLE service_catalog; CREATE TABLE service_catalog (service_type TEXT, x TEXT);");
    // The table is neither the current shape nor the older one, so set-up adds no rows and changes
    // no columns.
    set_up_catalog();
    EXPECT_EQ(query("SELECT count(*) FROM service_catalog"), "0");
    EXPECT_EQ(query("SELECT group_concat(name) FROM pragma_table_info('service_catalog')"),
              "service_type,x");
}

/*
 * Tests the read paths that turn free text, endpoint types and schemes into catalog service types,
 * and that decide a device's policy. Each path is checked twice: against the tables through the
 * connection, and against a PolicySnapshot taken from the same database; the two must agree. It
 * also checks that refresh_service_catalog loads the catalog and the overrides into the
 * process-wide registries read by find_service_catalog_row and is_service_denied. Last, it shows
 * what those registries keep when a refresh fails part way.
 */
#include "core/catalog/catalog_lookup.hpp"

#include <gtest/gtest.h>

#include "core/catalog/catalog_refresh.hpp"
#include "core/catalog/policy_snapshot.hpp"
#include "core/policy/service_catalog.hpp"
#include "core/policy/service_policy.hpp"
#include "tests/core/catalog/catalog_fixture.hpp"

using namespace karvo::core;
using karvo::core::testing::CatalogTest;

class CatalogLookup : public CatalogTest {
  protected:
    void SetUp() override {
        CatalogTest::SetUp();
        set_up_catalog();
    }
};

// Text is trimmed and lowercased, and a bare name gains the DNS-SD form. A type the catalog lacks
// and malformed text both fail, with the same error.
TEST_F(CatalogLookup, ResolvesOnlyTypesTheCatalogHolds) {
    const struct {
        const char* text;
        const char* resolved;  // "" for the error
    } cases[] = {
        {"HTTP", "_http._tcp"},
        {" _SSH._TCP ", "_ssh._tcp"},
        {"URN:SCHEMAS-UPNP-ORG:SERVICE:AVTRANSPORT:1",
         "urn:schemas-upnp-org:service:avtransport:1"},
        {"_foo._tcp", ""},
        {"a b!", ""},
    };
    for (const auto& c : cases) {
        const auto resolved = resolve_catalog_type(*db, c.text);
        if (*c.resolved == '\0') {
            ASSERT_FALSE(resolved.has_value()) << c.text;
            EXPECT_EQ(resolved.error(), "服务类型无效");
        } else {
            EXPECT_EQ(resolved.value_or("?"), c.resolved) << c.text;
        }
    }
    // catalog_entry looks up the stored key exactly and does not normalise, so "HTTP" finds
    // nothing.
    EXPECT_FALSE(catalog_entry(*db, "HTTP"));
    const auto http = catalog_entry(*db, "_http._tcp");
    ASSERT_TRUE(http);
    EXPECT_EQ(http->launch_scheme, "http");
    EXPECT_EQ(http->probe_kind, "http");
    EXPECT_TRUE(http->seed);
    EXPECT_FALSE(http->decided);
}

TEST_F(CatalogLookup, EndpointTypeOnTablesAndSnapshotAgree) {
    exec(
        "INSERT INTO service_catalog VALUES ('dns-sd', '_odd._tcp', 'ask', NULL, NULL, NULL, 0, "
        "0)");
    // The snapshot is taken after the insert, so it sees the extra row.
    const PolicySnapshot snapshot = policy_snapshot(*db);
    const struct {
        const char* type;
        const char* scheme;
        const char* expected;
    } cases[] = {
        {"", "afp", "_afpovertcp._tcp"},
        {"", "vnc", "_vnc._tcp"},  // two rows share "vnc"
        {"", " FOO ", "_foo._tcp"},
        {"", "AFP", "_afp._tcp"},  // the scheme lookup is exact
        {"urn:schemas-upnp-org:service:avtransport:1", "http", "_http._tcp"},
        {"_Bar._tcp.", "http", "_bar._tcp"},  // a normal form wins even when not in the catalog
    };
    for (const auto& c : cases) {
        EXPECT_EQ(catalog_service_type(*db, c.type, c.scheme), c.expected) << c.scheme;
        EXPECT_EQ(snapshot_service_type(snapshot, c.type, c.scheme), c.expected) << c.scheme;
    }
    // The row with NULL columns still loads, with its Ask policy.
    EXPECT_EQ(snapshot.type_policies.at("_odd._tcp"), ServicePolicy::Ask);
}

TEST_F(CatalogLookup, OverridesDecideBeforeTheCatalog) {
    // Overrides are keyed by entity id as text; "abc" is no valid id. The 'maybe' policy is not a
    // known policy.
    exec(R"sql(
INSERT INTO service_override VALUES ('7', '_airplay._tcp', 'allow');
INSERT INTO service_override VALUES ('7', '_http._tcp', 'deny');
INSERT INTO service_override VALUES ('abc', '_http._tcp', 'deny');
INSERT INTO service_catalog VALUES ('dns-sd', '_odd._tcp', 'maybe', 'unknown', 'odd', 'tcp', 0, 0);
)sql");
    // The refresh installs the overrides into the registry that is_service_denied reads below.
    refresh_service_catalog(*db);
    const PolicySnapshot snapshot = policy_snapshot(*db);
    const struct {
        unsigned entity;
        const char* type;
        ServicePolicy policy;
    } cases[] = {
        {7, "_airplay._tcp", ServicePolicy::Allow}, {8, "_airplay._tcp", ServicePolicy::Deny},
        {7, "HTTP", ServicePolicy::Deny},           {8, "http", ServicePolicy::Allow},
        {7, "_odd._tcp", ServicePolicy::Ask},       {7, "_nowhere._tcp", ServicePolicy::Ask},
        {7, "not a type", ServicePolicy::Ask},
    };
    for (const auto& c : cases) {
        const EntityId id(c.entity);
        EXPECT_EQ(effective_policy(*db, id, c.type), c.policy) << c.entity << c.type;
        EXPECT_EQ(snapshot_policy(snapshot, id, c.type), c.policy) << c.entity << c.type;
    }
    // The registry follows: the allow override lifts the deny for device 7 only; the override
    // of the device "abc" is not installed.
    EXPECT_FALSE(is_service_denied(EntityId(7), "_airplay._tcp"));
    EXPECT_TRUE(is_service_denied(EntityId(8), "_airplay._tcp"));
    EXPECT_TRUE(is_service_denied(EntityId(7), "_http._tcp"));
    // The table read still returns all three overrides, including the one the registry skipped.
    EXPECT_EQ(read_service_overrides(*db).size(), 3u);
}

// The blob classifier cannot be read, so the refresh installs an empty catalog. installed is true,
// yet no row is found, and the override still reaches the policy registry.
TEST_F(CatalogLookup, RefreshFailures) {
    // A row that cannot be read installs an empty catalog and still refreshes the policy.
    exec(
        "INSERT INTO service_catalog VALUES ('dns-sd', '_blob._tcp', 'deny', x'00', 'b', 'tcp', "
        "0, 0)");
    exec("INSERT INTO service_override VALUES ('5', '_http._tcp', 'deny')");
    refresh_service_catalog(*db);
    EXPECT_TRUE(find_service_catalog_row("_http._tcp").installed);
    EXPECT_FALSE(find_service_catalog_row("_http._tcp").row);
    EXPECT_TRUE(is_service_denied(EntityId(5), "_http._tcp"));

    // A statement that will not prepare leaves both registries as they were.
    exec("DELETE FROM service_catalog WHERE service_type = '_blob._tcp'");
    // With the blob gone, this refresh loads the catalog again.
    refresh_service_catalog(*db);
    exec("ALTER TABLE service_catalog RENAME TO elsewhere");
    exec("DELETE FROM service_override");
    // The renamed table stops the catalog statement, so the override deleted above is still in
    // force and the catalog keeps its rows.
    refresh_service_catalog(*db);
    EXPECT_TRUE(find_service_catalog_row("_http._tcp").row);
    EXPECT_TRUE(is_service_denied(EntityId(5), "_http._tcp"));
}

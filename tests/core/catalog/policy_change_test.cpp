/*
 * Drives apply_policy_change on the seeded catalog fixture: with no usable entity a change
 * rewrites the type's row in service_catalog, with one it writes or clears that entity's row in
 * service_override. Each case is checked through SQL and through the policy lookup helpers.
 */
#include "core/catalog/policy_change.hpp"

#include <gtest/gtest.h>

#include "core/policy/service_catalog.hpp"
#include "core/policy/service_policy.hpp"
#include "tests/core/catalog/catalog_fixture.hpp"

using namespace karvo::core;
using karvo::core::testing::CatalogTest;

class PolicyChangeTest : public CatalogTest {
  protected:
    void SetUp() override {
        CatalogTest::SetUp();
        set_up_catalog();
    }

    // Folds success and failure into one string: ok or the error text.
    std::string change(const char* type, ServicePolicy policy,
                       std::optional<std::string> entity = std::nullopt) {
        auto done = apply_policy_change(*db, {type, policy, std::move(entity)});
        return done ? "ok" : done.error();
    }

    // Columns come back joined by bars, as the expectations show.
    std::string row(const std::string& type) {
        return query(
            "SELECT provider_family, policy, classifier, launch_scheme, probe_kind, "
            "seed, decided FROM service_catalog WHERE service_type = '" +
            type + "'");
    }
    // coalesce turns the null group_concat of an empty table into an empty string.
    std::string overrides() {
        return query(
            "SELECT coalesce(group_concat(entity_id || ',' || service_type || ',' || policy, ';'), "
            "'') "
            "FROM service_override");
    }
};

TEST_F(PolicyChangeTest, TypeScope) {
    EXPECT_EQ(change("_http._tcp", ServicePolicy::Deny), "ok");
    EXPECT_EQ(row("_http._tcp"), "dns-sd|deny|application|http|http|1|1");
    EXPECT_TRUE(is_service_denied(std::nullopt, "_http._tcp"));

    // A bare uppercase name and an all-blank entity still reach the type-wide _http._tcp row.
    EXPECT_EQ(change("HTTP", ServicePolicy::Ask, std::string("  ")), "ok");
    EXPECT_EQ(row("_http._tcp"), "dns-sd|ask|application|http|http|1|1");

    // An unseeded valid type gets a new row with seed 0, classifier unknown and a tcp probe.
    EXPECT_EQ(change("_foo._tcp", ServicePolicy::Allow, std::string("")), "ok");
    EXPECT_EQ(row("_foo._tcp"), "dns-sd|allow|unknown|foo|tcp|0|1");
    EXPECT_TRUE(find_service_catalog_row("_foo._tcp").row);

    // The URN is lowercased and gets no launch scheme and no probe.
    EXPECT_EQ(change("URN:SCHEMAS-UPNP-ORG:SERVICE:AVTRANSPORT:1", ServicePolicy::Deny), "ok");
    EXPECT_EQ(row("urn:schemas-upnp-org:service:avtransport:1"),
              "upnp|deny|media-playback||none|1|1");

    EXPECT_EQ(change("my service!", ServicePolicy::Allow), "服务类型无效");
    // 40 rows are the 39 seeded ones plus _foo._tcp; the refused type added none.
    EXPECT_EQ(query("SELECT count(*) FROM service_catalog"), "40");
}

TEST_F(PolicyChangeTest, DeviceScope) {
    EXPECT_EQ(change("_ssh._tcp", ServicePolicy::Deny, std::string("42")), "ok");
    EXPECT_EQ(overrides(), "42,_ssh._tcp,deny");
    EXPECT_TRUE(is_service_denied(EntityId(42), "_ssh._tcp"));
    // The entity is trimmed and read with its plus sign and leading zeros, so the same override is
    // replaced.
    EXPECT_EQ(change("SSH", ServicePolicy::Allow, std::string(" +042 ")), "ok");
    EXPECT_EQ(overrides(), "42,_ssh._tcp,allow");
    // Ask deletes the override instead of storing it; asking again with nothing stored still
    // succeeds.
    EXPECT_EQ(change("_ssh._tcp", ServicePolicy::Ask, std::string("42")), "ok");
    EXPECT_EQ(overrides(), "");
    EXPECT_FALSE(has_service_override(EntityId(42)));
    EXPECT_EQ(change("_ssh._tcp", ServicePolicy::Ask, std::string("42")), "ok");

    // An entity change needs a type already in the catalog and a non-negative entity number that
    // fits; none of these refusals writes anything.
    const struct {
        const char* type;
        const char* entity;
        const char* error;
    } refused[] = {
        {"_foo._tcp", "42", "服务类型无效"},
        {"_ssh._tcp", "abc", "设备无效"},
        {"_ssh._tcp", "-1", "设备无效"},
        {"_ssh._tcp", "+", "设备无效"},
        {"_ssh._tcp", "340282366920938463463374607431768211456", "设备无效"},
    };
    for (const auto& r : refused) {
        EXPECT_EQ(change(r.type, ServicePolicy::Allow, std::string(r.entity)), r.error) << r.entity;
    }
    EXPECT_EQ(overrides(), "");
    EXPECT_EQ(query("SELECT count(*) FROM service_catalog"), "39");
}

TEST_F(PolicyChangeTest, DatabaseErrorIsTheAnswer) {
    exec(
        "CREATE TRIGGER no_overrides BEFORE INSERT ON service_override "
        "BEGIN SELECT RAISE(ABORT, 'read only'); END");
    // The trigger's abort message comes back verbatim as the error.
    EXPECT_EQ(change("_ssh._tcp", ServicePolicy::Deny, std::string("1")), "read only");
}

/*
 * Tests list_service_catalog, which reads the service_catalog table together with what the world
 * has seen (CatalogSightings: endpoint type and scheme pairs and DNS-SD types). It returns entries
 * ordered by policy and then service type, each marked seen or not. Each test starts from the
 * seeded catalog. A sighted type that the table lacks becomes a new row, and the process-wide
 * catalog registry learns it in the same call. catalog_entries_json renders entries for output.
 */
#include "core/catalog/catalog_listing.hpp"

#include <gtest/gtest.h>

#include "core/catalog/catalog_json.hpp"
#include "core/policy/service_catalog.hpp"
#include "tests/core/catalog/catalog_fixture.hpp"

using namespace karvo::core;
using karvo::core::testing::CatalogTest;

class CatalogListing : public CatalogTest {
  protected:
    void SetUp() override {
        CatalogTest::SetUp();
        set_up_catalog();
    }

    // A failed listing is reported without stopping the test; it continues with an empty vector.
    std::vector<ServiceCatalogEntry> list(const CatalogSightings& sightings) {
        auto listed = list_service_catalog(*db, sightings);
        EXPECT_TRUE(listed.has_value()) << listed.error();
        return listed.value_or(std::vector<ServiceCatalogEntry>{});
    }

    static const ServiceCatalogEntry* find(const std::vector<ServiceCatalogEntry>& entries,
                                           const std::string& type) {
        for (const auto& e : entries) {
            if (e.service_type == type) return &e;
        }
        return nullptr;
    }

    // The type is spliced between quotes in the SQL, so it must not contain a quote.
    std::string row(const std::string& type) {
        return query(
            "SELECT provider_family, policy, classifier, launch_scheme, probe_kind, "
            "seed, decided FROM service_catalog WHERE service_type = '" +
            type + "'");
    }
};

TEST_F(CatalogListing, FreshCatalogListsTheSeedUnseenInPolicyOrder) {
    // A row whose policy text is not a known policy; the listing reads it as Ask.
    exec(
        "INSERT INTO service_catalog VALUES ('dns-sd', '_odd._tcp', 'maybe', 'unknown', 'odd', "
        "'tcp', 0, 0)");
    const auto entries = list({});
    // 40 is the 39 seed rows plus the row inserted above.
    ASSERT_EQ(entries.size(), 40u);
    for (std::size_t i = 1; i < entries.size(); ++i) {
        const auto& a = entries[i - 1];
        const auto& b = entries[i];
        EXPECT_TRUE(a.policy < b.policy ||
                    (a.policy == b.policy && a.service_type < b.service_type))
            << a.service_type << " before " << b.service_type;
        EXPECT_FALSE(b.seen);
    }
    EXPECT_EQ(entries.front().service_type, "_afpovertcp._tcp");
    EXPECT_EQ(entries.back().service_type, "_workstation._tcp");
    EXPECT_EQ(find(entries, "_odd._tcp")->policy, ServicePolicy::Ask);

    const auto json = catalog_entries_json({*find(entries, "_http._tcp")});
    EXPECT_EQ(json.dump(),
              R"([{"decided":false,"policy":"allow","probe":"http","scheme":"http","seed":true,)"
              R"("seen":false,"service_type":"_http._tcp"}])");
}

// Sightings include a duplicate, a scheme with no type, a UPnP type with an uppercase scheme, a
// bare UPnP-like scheme, a DNS-SD type with uppercase and a trailing dot, and text that is no type
// at all.
TEST_F(CatalogListing, NewEndpointTypesAreAddedOnceAndSeen) {
    const CatalogSightings sightings{
        .endpoints = {{"_foo._udp", ""},
                      {"_foo._udp", ""},
                      {"_bar._tcp", "ipps"},
                      {"", "vnc"},
                      {"urn:schemas-upnp-org:service:renderingcontrol:1", "HTTP"},
                      {"", "urn-upnp-x"}},
        .dns_sd_types = {"_SMB._tcp.", "not a type"},
    };
    const auto entries = list(sightings);
    // A new type gets the dns-sd family, Ask, an unknown classifier and a scheme taken from its
    // name; with no probe known it gets "none", and the scheme "ipps" gives a tls probe.
    EXPECT_EQ(row("_foo._udp"), "dns-sd|ask|unknown|foo|none|0|0");
    EXPECT_EQ(row("_bar._tcp"), "dns-sd|ask|unknown|ipps|tls|0|0");
    EXPECT_EQ(row("_http._tcp"), "dns-sd|allow|application|http|http|1|0");
    // A scheme with no type and no catalog match is turned into a new upnp row named from that
    // scheme.
    EXPECT_EQ(row("_urn-upnp-x._tcp"), "upnp|ask|unknown|urn-upnp-x|tcp|0|0");
    // 42 is the 39 seed rows plus _foo._udp, _bar._tcp and _urn-upnp-x._tcp; "not a type" and the
    // duplicate add nothing.
    EXPECT_EQ(query("SELECT count(*) FROM service_catalog"), "42");
    for (const auto* type :
         {"_foo._udp", "_bar._tcp", "_vnc._tcp", "_http._tcp", "_smb._tcp", "_urn-upnp-x._tcp"}) {
        ASSERT_TRUE(find(entries, type)) << type;
        EXPECT_TRUE(find(entries, type)->seen) << type;
    }
    // The scheme vnc marks only _vnc._tcp as seen, even though another seeded row shares that
    // scheme.
    EXPECT_FALSE(find(entries, "_rfb._tcp")->seen);
    // The registry learnt the new types at once.
    EXPECT_TRUE(find_service_catalog_row("_foo._udp").row);

    // Seen follows the world; the rows stay.
    const auto later = list({});
    EXPECT_EQ(later.size(), 42u);
    EXPECT_FALSE(find(later, "_foo._udp")->seen);
}

TEST_F(CatalogListing, ListingErrorsAndNullColumns) {
    // Columns left NULL by an older version read as "".
    exec(
        "INSERT INTO service_catalog VALUES ('dns-sd', '_old._tcp', 'deny', NULL, NULL, NULL, 0, "
        "1)");
    const auto entries = list({});
    // The seed plus the old row; its NULL scheme reads as an empty string.
    ASSERT_EQ(entries.size(), 40u);
    EXPECT_EQ(find(entries, "_old._tcp")->launch_scheme, "");

    exec("ALTER TABLE service_catalog RENAME TO elsewhere");
    // With the table gone, the listing fails instead of returning nothing.
    EXPECT_FALSE(list_service_catalog(*db, {}).has_value());
}

/*
 * Tests the put_policies route, which stores a service policy for a type or for one device and
 * answers with the full listing. Each call runs the route coroutine on its own io_context with two
 * callbacks: one counted as a notice to the world actor, and one returning catalog sightings that
 * mark listed types as seen. The catalog connection is opened in a temp directory, and the catalog
 * and policy state is reset after every test.
 */
#include "src/api/policy/put_policies.hpp"

#include <gtest/gtest.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/use_future.hpp>
#include <nlohmann/json.hpp>

#include "core/policy/service_catalog.hpp"
#include "core/policy/service_policy.hpp"
#include "core/store/store.hpp"
#include "src/stores/service_catalog_store.hpp"
#include "tests/support/temp_dir.hpp"

using namespace karvo;
using core::ServicePolicy;

class PutPolicies : public ::testing::Test {
  protected:
    void SetUp() override {
        // The core store is created in the temp directory before the service catalog is opened
        // from it.
        ASSERT_TRUE(core::Store::open(database_path(dir.path())));
        auto opened = open_service_catalog(dir.path());
        ASSERT_TRUE(opened.has_value()) << opened.error();
        catalog = std::move(*opened);
    }
    // Clears the catalog and policy state a test leaves behind, so the next test starts from the
    // seeded defaults.
    void TearDown() override {
        core::reset_service_catalog_for_tests();
        core::reset_service_policy_for_tests();
    }

    // Runs the route to its answer; counts the notices to the world actor.
    Response put(PolicyBody body, core::CatalogSightings seen = {}) {
        boost::asio::io_context io;
        auto answer = boost::asio::co_spawn(
            io,
            put_policies(
                catalog, std::move(body), [this] { ++notices; },
                [seen]() -> boost::asio::awaitable<core::CatalogSightings> { co_return seen; }),
            boost::asio::use_future);
        io.run();
        return answer.get();
    }

    // Returns JSON null when no row has the type, so an absent row fails the comparison instead of
    // throwing.
    static nlohmann::json find(const nlohmann::json& list, const std::string& type) {
        for (const auto& row : list) {
            if (row["service_type"] == type) return row;
        }
        return nullptr;
    }

    karvo::testing::TempDir dir;
    SharedConnection catalog;
    int notices = 0;
};

TEST_F(PutPolicies, TypeChangeAnswersTheListing) {
    // Without a device id this is a type-wide change: no overrides appear, and the type's own row
    // turns to deny.
    const auto answer = put({"_http._tcp", ServicePolicy::Deny, std::nullopt},
                            {.endpoints = {{"_foo._udp", ""}}, .dns_sd_types = {}});
    ASSERT_EQ(answer.status, 200) << answer.body;
    EXPECT_EQ(notices, 1);
    EXPECT_EQ(answer.header("content-type"), "application/json");
    const auto json = nlohmann::json::parse(answer.body);
    EXPECT_EQ(json["overrides"], nlohmann::json::array());
    const auto& policies = json["policies"];
    ASSERT_EQ(policies.size(), 40u);
    EXPECT_EQ(find(policies, "_http._tcp"),
              nlohmann::json::parse(R"({"decided":true,"policy":"deny","probe":"http",)"
                                    R"("scheme":"http","seed":true,"seen":false,)"
                                    R"("service_type":"_http._tcp"})"));
    // A type present only in the sightings is marked seen.
    EXPECT_EQ(find(policies, "_foo._udp")["seen"], true);
    // The "deny" rows come last, in type order.
    EXPECT_EQ(policies.back()["policy"], "deny");
    // The stored denial is visible through the policy query made without a device.
    EXPECT_TRUE(core::is_service_denied(std::nullopt, "_http._tcp"));
}

TEST_F(PutPolicies, DeviceChangeAndRefusals) {
    // The device id +042 is stored and reported as 42.
    auto answer = put({"_ssh._tcp", ServicePolicy::Deny, std::string("+042")});
    ASSERT_EQ(answer.status, 200) << answer.body;
    EXPECT_EQ(nlohmann::json::parse(answer.body)["overrides"],
              nlohmann::json::parse(
                  R"([{"entity_id":"42","policy":"deny","service_type":"_ssh._tcp"}])"));

    // Each refusal answers 400 with a one-field JSON error and sends no notice.
    const struct {
        PolicyBody body;
        const char* reply;
    } refused[] = {
        {{"_foo._tcp", ServicePolicy::Allow, std::string("42")}, R"({"error":"服务类型无效"})"},
        {{"_ssh._tcp", ServicePolicy::Allow, std::string("abc")}, R"({"error":"设备无效"})"},
        {{"my service!", ServicePolicy::Allow, std::nullopt}, R"({"error":"服务类型无效"})"},
    };
    for (const auto& r : refused) {
        const auto reply = put(r.body);
        EXPECT_EQ(reply.status, 400);
        EXPECT_EQ(reply.body, r.reply);
    }
    EXPECT_EQ(notices, 1);  // refusals never reach the world actor
}

TEST_F(PutPolicies, ListingFailureIsAnErrorAnswer) {
    // The table goes away while the route waits for the snapshot.
    boost::asio::io_context io;
    auto answer = boost::asio::co_spawn(
        io,
        put_policies(
            catalog, {"_http._tcp", ServicePolicy::Allow, std::nullopt}, [] {},
            [this]() -> boost::asio::awaitable<core::CatalogSightings> {
                // Inside the sightings callback, under the catalog lock, the table is renamed. The
                // listing read after the snapshot therefore fails, and the database error text
                // becomes the 500 body.
                std::lock_guard guard(catalog->lock);
                EXPECT_TRUE(catalog->connection.exec("ALTER TABLE service_catalog RENAME TO x"));
                co_return core::CatalogSightings{};
            }),
        boost::asio::use_future);
    io.run();
    const auto reply = answer.get();
    EXPECT_EQ(reply.status, 500);
    EXPECT_TRUE(reply.body.starts_with(R"({"error":"no such table)")) << reply.body;
}

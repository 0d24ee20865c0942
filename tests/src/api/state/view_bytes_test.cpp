// The state, capability and entity answers are written straight into the reply; on the
// synthetic worlds, with names, groups, policies, overrides, reachability, icons, control
// blocks, launches, ambiguities and colocations present, they must be the very bytes the tree
// builders wrote.
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "core/catalog/policy_change.hpp"
#include "core/policy/service_catalog.hpp"
#include "core/policy/service_policy.hpp"
#include "src/api/state/state_view.hpp"
#include "src/api/views/capability_routes.hpp"
#include "src/api/views/endpoint_view.hpp"
#include "src/api/views/entity_routes.hpp"
#include "src/app/start_up.hpp"
#include "src/async/run_on_threads.hpp"
#include "src/control/control_access.hpp"
#include "src/names/device_keys.hpp"
#include "src/names/names_store.hpp"
#include "tests/src/api/state/tree_views.hpp"
#include "tests/support/temp_dir.hpp"
#include "tools/seed_world/synthetic_world.hpp"

using namespace karvo;

namespace {

class ViewBytes : public ::testing::TestWithParam<int> {
  protected:
    void SetUp() override {
        // Each parameter gets its own temporary directory, so the stores opened here start empty
        // for every world size.
        auto started = prepare_start(dir.path());
        ASSERT_TRUE(started) << started.error();
        // The prepared start lives behind a pointer so TearDown can destroy it before the catalog
        // and policy are reset.
        prepared = std::make_unique<PreparedStart>(std::move(*started));
    }
    void TearDown() override {
        // The prepared state goes first, and only then are the service catalog and policy reset;
        // these are not held by the fixture, so without the reset one world's decisions would
        // carry into the next parameter.
        prepared.reset();
        core::reset_service_catalog_for_tests();
        core::reset_service_policy_for_tests();
    }
    const AppState& state() const { return prepared->state; }

    // What a user of the world would have set: every seventh device named and grouped, every
    // fifth capability renamed, some types and devices decided, every third endpoint with a
    // port probed, icons on some targets and control of every other device blocked.
    void decorate(const core::World& world) {
        // The names, groups and icons below contain non-ASCII text, a double quote and a tab, so
        // both writers must escape them the same way.
        const AppState& s = state();
        int n = 0;
        std::vector<std::string> types;
        for (const auto& [id, entity] : world.entities) {
            // The test uses n before incrementing it, so the first entity is picked and is named
            // with n = 1; the next picks get n = 8, 15 and so on.
            if (n++ % 7 != 0) continue;
            ASSERT_TRUE(set_device_name(s.names_db->connection, device_key(entity),
                                        "设备 " + std::to_string(n) + " \"quoted\""));
            ASSERT_TRUE(set_device_group(s.names_db->connection, device_key(entity),
                                         std::optional<std::string>(n % 2 ? "客厅" : "Office\t2")));
            // The icon's origin alternates on n % 3: n = 1 and 8 give "user", n = 15 gives
            // "unverified".
            ASSERT_TRUE(s.icons_db->connection.exec(
                "INSERT INTO icon_assignments (target_kind, target_id, target_locator, hash, "
                "origin, updated_at) VALUES ('entity', '" +
                core::id_text(entity.id) + "', 'x" + std::to_string(n) + "', 'e" +
                std::to_string(n) + "', '" + (n % 3 ? "user" : "unverified") + "', '')"));
        }
        n = 0;
        for (const auto& [id, capability] : world.capabilities) {
            // Capabilities are counted from 1, so the fifth, tenth and later ones get names.
            ++n;
            const core::Entity* entity = world.entity(capability.entity_id);
            // The name is stored under the device key joined by "|" to the first endpoint's key,
            // and only when the owning entity exists and the capability has an endpoint.
            if (entity && !capability.endpoints.empty() && n % 5 == 0) {
                ASSERT_TRUE(set_capability_name(
                    s.names_db->connection,
                    device_key(*entity) + "|" + endpoint_name_key(capability.endpoints.front()),
                    "服务 " + std::to_string(n)));
            }
            // On every eleventh capability the origin follows parity: n = 11 gives "favicon" and n
            // = 22 gives "unverified".
            if (n % 11 == 0) {
                ASSERT_TRUE(s.icons_db->connection.exec(
                    "INSERT INTO icon_assignments (target_kind, target_id, target_locator, hash, "
                    "origin, updated_at) VALUES ('capability', '" +
                    core::id_text(capability.id) + "', 'c" + std::to_string(n) + "', 'c" +
                    std::to_string(n) + "', '" + (n % 2 ? "favicon" : "unverified") + "', '')"));
            }
            // On every thirteenth capability with a known entity, control is blocked under the
            // "upnp-av" adapter.
            if (entity && n % 13 == 0) {
                ASSERT_TRUE(put_control_block(*s.control_state->control_db,
                                              control_block_key(*entity, capability), "upnp-av",
                                              "2024-01-01T00:00:00Z", "test"));
            }
            for (const core::Endpoint& endpoint : capability.endpoints) {
                // This gathers up to 40 distinct, non-empty service types in the order they are
                // first met; the policy changes below pick from them.
                if (!endpoint.service_type.empty() && types.size() < 40 &&
                    std::find(types.begin(), types.end(), endpoint.service_type) == types.end())
                    types.push_back(endpoint.service_type);
                // Only endpoints with a port on every third capability get a record; odd n marks
                // the endpoint reachable with a success time, and even n marks it unreachable with
                // an error. For example, n = 3 is probed at 1'717'243'003 and succeeds, while n =
                // 6 is refused.
                if (!endpoint.port || n % 3 != 0) continue;
                core::ReachRecord record;
                record.reachability =
                    n % 2 ? core::Reachability::Reachable : core::Reachability::Unreachable;
                record.last_probe_at = core::Timestamp::from_seconds(1'717'243'000 + n);
                if (n % 2)
                    record.last_success_at = record.last_probe_at;
                else
                    record.error = "refused";
                s.reach_store->records[reach_target(capability, endpoint)] = record;
            }
        }
        // The catalog lock is held across every policy change below.
        std::scoped_lock lock(s.catalog_db->lock);
        const core::ServicePolicy cycle[] = {core::ServicePolicy::Deny, core::ServicePolicy::Allow,
                                             core::ServicePolicy::Ask};
        // Every other gathered type gets a type-wide decision from the cycle: i = 0 gives Deny, 2
        // gives Allow, 4 gives Ask and 6 gives Deny again.
        for (std::size_t i = 0; i < types.size(); i += 2) {
            // The snapshot is taken again on each pass, so it sees the changes already applied;
            // the results of the changes are ignored.
            const auto normal = core::snapshot_service_type(
                core::policy_snapshot(s.catalog_db->connection), types[i], "");
            (void)core::apply_policy_change(s.catalog_db->connection,
                                            {normal, cycle[i / 2 % 3], std::nullopt});
        }
        n = 0;
        for (const auto& [id, entity] : world.entities) {
            // This picks entities at the values 0, 17 and 34 before the increment; after it n is
            // 1, 18, 35, which choose types[n % size] and Allow when n is odd, scoped to that
            // entity's id rather than std::nullopt.
            if (n++ % 17 != 0 || types.empty()) continue;
            const auto normal = core::snapshot_service_type(
                core::policy_snapshot(s.catalog_db->connection), types[n % types.size()], "");
            (void)core::apply_policy_change(
                s.catalog_db->connection,
                {normal, n % 2 ? core::ServicePolicy::Allow : core::ServicePolicy::Deny,
                 core::id_text(entity.id)});
        }
    }

    // This is declared before the prepared start, so it is destroyed after it and the directory
    // outlives the stores opened in it.
    karvo::testing::TempDir dir;
    std::unique_ptr<PreparedStart> prepared;
};

TEST_P(ViewBytes, StreamedAnswersMatchTheTreeWriter) {
    // The device count comes from the parameter; the rest of the world and the clock come from the
    // spec.
    const tools::SyntheticSpec spec{.devices = GetParam()};
    const tools::SyntheticWorld seeded = tools::build_synthetic_world(spec);
    const core::World& world = seeded.world;
    const core::Timestamp now = spec.now;
    // No routes are given, so route-dependent parts see an empty table.
    const std::vector<core::RouteRow> routes;

    // The first view adds the world's service types to the catalog; decide some of them then.
    ASSERT_TRUE(tree_views::state_json(state(), world, seeded.usage, now, routes));
    decorate(world);

    // The tree builders' answer, taken after decorate, is the reference for every comparison
    // below.
    const auto expected = tree_views::state_json(state(), world, seeded.usage, now, routes);
    ASSERT_TRUE(expected);
    // The world holds what the answer must cover.
    for (const char* part : {"ambiguities", "colocations", "device_names", "device_groups",
                             "capability_names", "overrides", "recent"})
        EXPECT_FALSE((*expected)[part].empty()) << part;

    // The streamed text must match the tree serialised by write_json byte for byte, not merely
    // parse to equal JSON.
    const auto streamed = state_text(state(), world, seeded.usage, now, routes);
    ASSERT_TRUE(streamed) << streamed.error();
    EXPECT_TRUE(*streamed == write_json(*expected)) << "GET /api/state differs";
    // As a large world's answer is written: its parts at once, the list in three parts.
    const auto at_once = state_head(state(), world, seeded.usage, now, routes, run_on_threads, 3);
    ASSERT_TRUE(at_once) << at_once.error();
    EXPECT_TRUE(*at_once + state_tail(state()) == *streamed) << "written at once, it differs";

    // The capability and entity answers get the same byte comparison against their tree-built
    // counterparts.
    EXPECT_TRUE(capabilities_body(state(), world, now, routes) ==
                tree_views::capabilities_body(state(), world, now, routes))
        << "GET /api/capabilities differs";
    EXPECT_TRUE(get_entities(world).body == tree_views::entities_body(world))
        << "GET /api/entities differs";
}

// Two world sizes, 100 and 1000 devices.
INSTANTIATE_TEST_SUITE_P(SyntheticWorlds, ViewBytes, ::testing::Values(100, 1000));

}  // namespace

/*
 * Tests the pieces that turn a resolve hit into JSON: endpoint choice from typed scheme words,
 * collection of user-chosen device and service names, and resolve_hit_json itself. The fixture
 * prepares a full start in a temp directory, so service policies come from the real catalog
 * database, which tests alter with SQL. Each view takes a fresh policy snapshot under the catalog
 * lock and pairs it with the world, alias maps and neighbour table. A view that comes back empty
 * means the hit was dropped.
 */
#include "src/api/resolve/resolve_hit_view.hpp"

#include <gtest/gtest.h>

#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "core/observe/attribute.hpp"
#include "src/api/resolve/resolve_aliases.hpp"
#include "src/app/start_up.hpp"
#include "tests/core/world/world_builders.hpp"
#include "tests/support/temp_dir.hpp"

using namespace karvo;
using namespace karvo::core::test;
using core::CapabilityKind;
using R = core::MatchReason;

namespace {

// A fixed time, used both for endpoint choice and for the neighbour entry that moves a device to a
// new address.
const core::Timestamp kNow = core::Timestamp::from_seconds(1'700'000'000);
constexpr const char* kHitPin = "6f9619ff-8b86-d011-b42d-00c04fc964ff";
constexpr const char* kHitMac = "aa:bb:cc:dd:ee:01";

// A scheme word picks the first endpoint whose scheme matches the word or its alias (smb with
// cifs, rfb with vnc), compared without case. With no match, the world's own preference for https
// over http decides.
TEST(ResolveEndpoint, TypedSchemeThenTheWorldsChoice) {
    const struct {
        std::vector<std::string> endpoints;
        std::vector<std::string> words;
        std::string want;
    } cases[] = {
        {{"http", "ssh"}, {"ssh"}, "ssh"},
        {{"http", "smb"}, {"cifs"}, "smb"},
        {{"http", "cifs"}, {"smb"}, "cifs"},
        {{"http", "rfb"}, {"vnc"}, "rfb"},
        {{"http", "vnc"}, {"rfb"}, "vnc"},
        {{"http", "SMB"}, {"smb"}, "SMB"},                // stored scheme kept as written
        {{"http", "ssh", "smb"}, {"smb", "ssh"}, "ssh"},  // endpoint order decides
        {{"http", "https"}, {}, "https"},                 // the world prefers https
        {{"http", "https"}, {"ftp"}, "https"},            // no endpoint for the word
    };
    for (const auto& c : cases) {
        core::World w;
        add_entity(w, 1);
        std::vector<core::Endpoint> endpoints;
        for (std::size_t i = 0; i < c.endpoints.size(); ++i) {
            endpoints.push_back(endpoint(20 + i, c.endpoints[i]));
        }
        const auto& cap = add_capability(w, 10, 1, {}, CapabilityKind::Unknown, endpoints);
        // Every case has at least one endpoint, so a choice is always expected.
        const auto chosen = resolve_endpoint(w, cap, c.words, kNow);
        ASSERT_TRUE(chosen);
        EXPECT_EQ(chosen->scheme, c.want) << c.endpoints.size() << " " << c.want;
    }
}

// Entity 2 is forgotten and entity 3 is absorbed into entity 1, so only entity 1 keeps its device
// name.
TEST(ResolveAliases, DeviceNamesOnlyForLiveEntities) {
    core::World w;
    add_entity(w, 1, 0, {mac("aa:bb:cc:dd:ee:01")});
    add_entity(w, 2, 0, {mac("aa:bb:cc:dd:ee:02")}).forgotten = true;
    add_entity(w, 3, 0, {mac("aa:bb:cc:dd:ee:03")}).absorbed_by = core::EntityId{1};
    for (unsigned i = 1; i <= 3; ++i) {
        add_capability(w, 10 + i, i, {}, CapabilityKind::Unknown, {endpoint(20 + i, "ssh")});
    }
    const NamesMap devices = {{"mac:aa:bb:cc:dd:ee:01", "One"},
                              {"mac:aa:bb:cc:dd:ee:02", "Two"},
                              {"mac:aa:bb:cc:dd:ee:03", "Three"}};
    EXPECT_EQ(device_alias_words(w, devices), (core::DeviceNames{{core::EntityId{1}, "One"}}));

    // Service names are collected whatever the entity's state; the ranking skips the gone ones.
    const NamesMap services = {{"mac:aa:bb:cc:dd:ee:02|ssh", "Shell"},
                               {"mac:aa:bb:cc:dd:ee:09|ssh", "Nobody"}};
    // The name for entity 2's ssh service is kept as capability 12 even though the entity is
    // forgotten, while a MAC with no entity gives nothing.
    EXPECT_EQ(capability_alias_words(w, services),
              (core::CapabilityNames{{core::CapabilityId{12}, "Shell"}}));
}

class ResolveHitJson : public ::testing::Test {
  protected:
    void SetUp() override {
        auto started = prepare_start(dir.path());
        ASSERT_TRUE(started) << started.error();
        prepared.emplace(std::move(*started));
        add_entity(world, 1, 0, {mac(kHitMac)}).display_name = "Box";
    }

    // Runs a statement on the catalog database under its lock; a failed statement ends the test.
    void sql(const char* statement) {
        LockedConnection& catalog = *prepared->state.catalog_db;
        std::lock_guard guard(catalog.lock);
        ASSERT_TRUE(catalog.connection.exec(statement));
    }

    // Builds a hit on entity 1 with the given reasons. The policy snapshot is taken each time, so
    // SQL run earlier in the test applies.
    std::optional<JsonValue> view(unsigned capability, std::vector<R> reasons,
                                  std::vector<std::string> scheme_words = {}) {
        core::PolicySnapshot policy;
        {
            LockedConnection& catalog = *prepared->state.catalog_db;
            std::lock_guard guard(catalog.lock);
            policy = core::policy_snapshot(catalog.connection);
        }
        const ResolveHitContext context{
            world, std::move(scheme_words), policy, capability_aliases, device_aliases, hosts,
            kNow};
        return resolve_hit_json(context,
                                core::ResolveHit{core::CapabilityId{capability}, core::EntityId{1},
                                                 std::move(reasons), 0});
    }

    core::Endpoint typed(unsigned id, std::string scheme, std::string service_type) {
        auto e = endpoint(id, std::move(scheme), "10.0.0.5");
        e.service_type = std::move(service_type);
        return e;
    }

    karvo::testing::TempDir dir;
    std::optional<PreparedStart> prepared;
    core::World world;
    core::CapabilityNames capability_aliases;
    core::DeviceNames device_aliases;
    core::HostContext hosts;
};

TEST_F(ResolveHitJson, LaunchableAndTheBonusOnlyFilter) {
    add_capability(world, 10, 1, {}, CapabilityKind::Unknown);
    add_capability(world, 11, 1, {}, CapabilityKind::FileAccess);
    add_capability(world, 12, 1, {}, CapabilityKind::Application,
                   {typed(22, "http", "_http._tcp")});
    add_capability(world, 13, 1, {}, CapabilityKind::RemoteShell, {typed(23, "ssh", "_ssh._tcp")});
    add_capability(world, 14, 1, {}, CapabilityKind::FileAccess, {typed(24, "smb", "_smb._tcp")});
    add_capability(world, 15, 1, {std::string("manual:") + kHitPin}, CapabilityKind::RemoteShell,
                   {typed(25, "ssh", "_ssh._tcp")});
    // Denies ssh for every device, then sets smb on entity 1 to ask; each makes its hit not
    // launchable.
    sql("UPDATE service_catalog SET policy = 'deny' WHERE service_type = '_ssh._tcp'");
    sql("INSERT INTO service_override (entity_id, service_type, policy) "
        "VALUES ('1', '_smb._tcp', 'ask')");

    // Capability 10 has no endpoint yet counts as launchable, while the file-access capability 11
    // without one does not. Capability 15 has a manual natural key and stays launchable despite
    // the ssh denial.
    const struct {
        const char* name;
        unsigned capability;
        bool launchable;
    } cases[] = {
        {"missing capability", 99, false},
        {"unknown kind without endpoint", 10, true},
        {"file access without endpoint", 11, false},
        {"type allowed", 12, true},
        {"type denied", 13, false},
        {"device override asks", 14, false},
        {"manual entry bypasses the denial", 15, true},
    };
    for (const auto& c : cases) {
        // A typed word keeps every hit; the flag alone decides for bonus-only hits.
        const auto matched = view(c.capability, {R::Protocol, R::Presence});
        ASSERT_TRUE(matched) << c.name;
        EXPECT_EQ((*matched)["launchable"], c.launchable) << c.name;
        // Presence, recency and frequency alone are bonus reasons; such a hit is kept only when
        // launchable.
        const auto bonus_only = view(c.capability, {R::Presence, R::Recency, R::Frequency});
        EXPECT_EQ(bonus_only.has_value(), c.launchable) << c.name;
    }

    // A capability absent from the world still renders, with unknown kind, empty name and no URL.
    const auto missing = *view(99, {R::Substring});
    EXPECT_EQ(missing["kind"], "unknown");
    EXPECT_EQ(missing["name"], "");
    EXPECT_TRUE(missing["url"].is_null());
    const auto bare = *view(10, {R::Substring});
    EXPECT_TRUE(bare["url"].is_null());
    EXPECT_TRUE(bare["scheme"].is_null());
}

TEST_F(ResolveHitJson, ManualEntryUrlFollowsItsDevice) {
    core::Observation o;
    o.id = core::ObservationId{3};
    o.source = "manual";
    o.payload.push_back(
        core::attr::Entry{kHitPin, "NAS", "", "http", "10.0.0.5", std::nullopt, std::nullopt});
    world.observations[o.id] = o;
    add_capability(world, 15, 1, {std::string("manual:") + kHitPin}, CapabilityKind::Application,
                   {endpoint(25, "http", "10.0.0.5", 8080, "/admin")});
    hosts.neighbours = {{kHitMac, "eth0", kNow, ip("10.0.0.9")}};
    device_aliases[core::EntityId{1}] = "Cellar";

    const auto v = *view(15, {R::Prefix});
    EXPECT_EQ(v["url"], "http://10.0.0.9:8080/admin");
    EXPECT_EQ(v["entity_name"], "Cellar");
    EXPECT_EQ(v["launchable"], true);
}

}  // namespace

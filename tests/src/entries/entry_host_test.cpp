/*
 * Tests resolve_entry_host, which turns a parsed entry request into a manual observation whose
 * payload lists host attributes followed by one Entry. The fixture prepares a real start-up state
 * in a temporary directory for the pins and names databases. It fakes DNS, this machine's address,
 * neighbour MAC lookup and a single /24 route, so addresses inside that route count as an attached
 * network. Host choice runs in the modes auto, entity, new and keep. Results are compared as exact
 * attribute lists, and pin_count shows when a host pin was stored.
 */
#include "src/entries/entry_host.hpp"

#include <gtest/gtest.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/use_future.hpp>
#include <mutex>

#include "core/policy/service_catalog.hpp"
#include "core/policy/service_policy.hpp"
#include "src/app/start_up.hpp"
#include "src/candidates/lan_networks.hpp"
#include "src/names/names_store.hpp"
#include "tests/core/world/world_builders.hpp"
#include "tests/src/fetch/fake_resolver.hpp"
#include "tests/support/temp_dir.hpp"

namespace karvo {
namespace {

namespace test = core::test;
using core::Attribute;
using core::attr::Extension;
using core::attr::UserLabel;

// Builds a route row from an interface name and dotted network and mask bytes, converted to route
// words.
core::RouteRow host_route(const char* iface, core::Ipv4Bytes net, core::Ipv4Bytes mask) {
    return {iface, core::route_word(net), core::route_word(mask)};
}

class EntryHost : public ::testing::Test {
  protected:
    // entry_host_deps reads the prepared state, so it must run after prepare_start succeeds. The
    // fakes then replace its resolver, own addresses, MAC lookup and routes.
    void SetUp() override {
        auto prepared = prepare_start(dir.path());
        ASSERT_TRUE(prepared) << prepared.error();
        prepared_.emplace(std::move(*prepared));
        deps = entry_host_deps(prepared_->state);
        deps.fetch_ctx.resolver = std::make_shared<testing::FakeResolver>(
            std::map<std::string, testing::FakeResolver::Answer>{
                {"nas.home.arpa", {{"192.168.1.30"}}}});
        deps.fetch_ctx.own_addrs = std::make_shared<const std::vector<boost::asio::ip::address>>(
            std::vector{boost::asio::ip::make_address("192.168.1.2")});
        // Looks the address text up in macs, so a test controls neighbour answers by filling or
        // clearing that map.
        deps.neighbor_mac = [this](const core::IpAddr& ip) -> std::optional<std::string> {
            if (const auto found = macs.find(core::ip_text(ip)); found != macs.end()) {
                return found->second;
            }
            return std::nullopt;
        };
        deps.routes = [] {
            return std::vector{host_route("eth0", {192, 168, 1, 0}, {255, 255, 255, 0})};
        };
    }
    // Drops the prepared state, then resets the service catalog and policy so one test's settings
    // do not reach the next.
    void TearDown() override {
        prepared_.reset();
        core::reset_service_catalog_for_tests();
        core::reset_service_policy_for_tests();
    }

    // Adds an entity with the given keys and one LAN locator at the given address, so a lookup by
    // address can find it.
    core::Entity& device(core::u128 id, std::vector<core::IdentityKey> keys, const char* at) {
        core::Entity& e = test::add_entity(world, id, 0, std::move(keys));
        e.locators.push_back(core::Locator{test::ip(at), core::AddressScope::Lan,
                                           core::Timestamp::from_seconds(4'000'000'000)});
        return e;
    }

    // Parses the body, then runs resolve_entry_host to completion on a private io_context with the
    // fixed pin kPin. It returns the observation or the refusal, and current is the earlier
    // observation that keep mode copies from.
    std::expected<core::Observation, Reject> resolve(
        std::string body, std::optional<core::Observation> current = std::nullopt) {
        auto input = parse_entry_input(body);
        EXPECT_TRUE(input) << body;
        boost::asio::io_context io;
        auto got = boost::asio::co_spawn(
            io, resolve_entry_host(deps, world, std::move(*input), kPin, std::move(current)),
            boost::asio::use_future);
        io.run();
        return got.get();
    }

    // The attributes before the Entry.
    static std::vector<Attribute> host_part(const core::Observation& o) {
        return {o.payload.begin(), o.payload.end() - 1};
    }
    static const core::attr::Entry& entry(const core::Observation& o) {
        return core::attribute_get<core::attr::Entry>(o.payload.back());
    }
    // Counts the host rows in the manual pins table under its lock. A newly made host adds one; a
    // shared or copied host adds none.
    std::int64_t pin_count() {
        auto& pins = *prepared_->state.manual_pins_db;
        std::scoped_lock lock(pins.lock);
        auto stmt = pins.connection.prepare("SELECT count(*) FROM manual_pins WHERE kind = 'host'");
        EXPECT_TRUE(stmt && *stmt->step());
        return *stmt->integer(0);
    }
    // The host pin is generated during resolution, so tests read it back from the observation
    // itself. Returns empty when no host-pin is present.
    std::string host_pin(const core::Observation& o) {
        for (const auto& a : o.payload) {
            if (const auto* ext = std::get_if<Extension>(&a); ext && ext->key == "host-pin") {
                return ext->value;
            }
        }
        return {};
    }

    static constexpr const char* kPin = "0b0c7f60-3c1d-4f43-9a6e-2f0d1c9a7e11";
    testing::TempDir dir;
    core::World world;
    std::map<std::string, std::string> macs;
    EntryHostDeps deps;
    std::optional<PreparedStart> prepared_;
};

// Key priority is mac, then udn, then pin, then hostname. A hostname that looks like a pin still
// loses to a real pin, and address and site keys alone give no lasting key.
TEST(LastingKey, PrefersMacUdnPinThenPlainHostname) {
    using namespace core::test;
    EXPECT_EQ(lasting_key_text(std::vector{host("nas"), udn("uuid:1"), addr("10.0.0.1")}),
              "udn:uuid:1");
    EXPECT_EQ(lasting_key_text(std::vector{host("0b0c7f60-3c1d-4f43-9a6e-2f0d1c9a7e11"), pin("p")}),
              "pin:p");
    EXPECT_EQ(lasting_key_text(std::vector{pin("p"), mac("aa:bb")}), "mac:aa:bb");
    EXPECT_EQ(lasting_key_text(std::vector{host("nas")}), "hostname:nas");
    EXPECT_EQ(lasting_key_text(std::vector{addr("10.0.0.1"), site("example.com")}), std::nullopt);
}

TEST_F(EntryHost, AutoTakesTheOneCurrentDeviceAtTheAddress) {
    // Entity 11 has only an address key, and entity 12 shares the locator but is stale. That
    // leaves entity 10 as the only current device with a lasting key, and the blank name and alias
    // count as absent.
    device(10, {test::mac("aa:bb:cc:00:00:01")}, "192.168.1.30");
    device(11, {test::addr("192.168.1.30")}, "192.168.1.30");  // no lasting key
    test::add_entity(world, 12, 0, {test::mac("aa:bb:cc:00:00:02")}).presence =
        core::Presence::Stale;
    world.entities[core::EntityId(12)].locators = world.entities[core::EntityId(10)].locators;
    auto got = resolve(R"({"url": "ssh://192.168.1.30", "name": "  ", "alias": " "})");
    ASSERT_TRUE(got) << got.error().message;
    EXPECT_EQ(host_part(*got),
              (std::vector<Attribute>{Extension{"host-key", "mac:aa:bb:cc:00:00:01"},
                                      Extension{"bound-entity", "10"}}));
    EXPECT_EQ(entry(*got), (core::attr::Entry{kPin, "", "application", "ssh", "192.168.1.30", 22,
                                              std::nullopt}));
    EXPECT_EQ(got->source, "manual");
}

TEST_F(EntryHost, AutoFallsBackToNeighbourMacThenName) {
    // Two current devices share the address, so neither is chosen. The neighbour MAC becomes the
    // key; once it is cleared, the looked-up name is used, and a .local name is lowercased.
    device(10, {test::mac("aa:bb:cc:00:00:01")}, "192.168.1.30");
    device(11, {test::mac("aa:bb:cc:00:00:02")}, "192.168.1.30");
    macs["192.168.1.30"] = "aa:bb:cc:00:00:09";
    auto by_mac = resolve(R"({"url": "http://nas.home.arpa:8080/ui"})");
    ASSERT_TRUE(by_mac) << by_mac.error().message;
    EXPECT_EQ(host_part(*by_mac),
              (std::vector<Attribute>{Extension{"host-key", "mac:aa:bb:cc:00:00:09"}}));
    macs.clear();
    auto by_name = resolve(R"({"url": "http://nas.home.arpa:8080/ui"})");
    ASSERT_TRUE(by_name);
    EXPECT_EQ(host_part(*by_name),
              (std::vector<Attribute>{Extension{"host-key", "hostname:nas.home.arpa"}}));
    auto local = resolve(R"({"url": "smb://NAS.local"})");
    ASSERT_TRUE(local);
    EXPECT_EQ(host_part(*local),
              (std::vector<Attribute>{Extension{"host-key", "hostname:nas.local"}}));
}

TEST_F(EntryHost, AutoRefusesAnUnknownAddressOnAnAttachedNetwork) {
    // An unknown address on an attached network is refused with 422 host_required, and no pin is
    // stored.
    for (const char* url : {"ssh://192.168.1.40", "ssh://[fd00::5]"}) {
        auto got = resolve(std::string(R"({"url": ")") + url + "\"}");
        ASSERT_FALSE(got) << url;
        EXPECT_EQ(got.error().status, 422);
        EXPECT_EQ(got.error().code, "host_required");
        EXPECT_EQ(got.error().message, "认不出这个地址属于哪台设备，请选择已有设备或新建宿主");
    }
    EXPECT_EQ(pin_count(), 0);
}

TEST_F(EntryHost, AutoMakesAHostBehindARouterOrSharesOne) {
    // An address outside the route gets a new host pin. The first request labels it with the
    // address; a later one uses the trimmed name, and a stored device name for ip:<address>
    // outranks the request name.
    auto ssh = resolve(R"({"url": "ssh://10.9.9.9", "name": "Box"})");
    ASSERT_TRUE(ssh) << ssh.error().message;
    EXPECT_EQ(host_part(*ssh), (std::vector<Attribute>{Extension{"host-pin", host_pin(*ssh)},
                                                       UserLabel{"10.9.9.9"}}));
    EXPECT_EQ(pin_count(), 1);
    auto web = resolve(R"({"url": "http://10.9.9.9", "name": " Box "})");
    ASSERT_TRUE(web);
    EXPECT_EQ(std::get<UserLabel>(host_part(*web)[1]).label, "Box");
    {
        auto& names = *prepared_->state.names_db;
        std::scoped_lock lock(names.lock);
        ASSERT_TRUE(set_device_name(names.connection, "ip:10.9.9.9", "Far NAS"));
    }
    auto named = resolve(R"({"url": "http://10.9.9.9", "name": "Box"})");
    EXPECT_EQ(std::get<UserLabel>(host_part(*named)[1]).label, "Far NAS");

    // Another entry's user-made host at the address is shared.
    test::add_entity(world, 20, 0, {test::pin("11111111-1111-4111-8111-111111111111")});
    test::add_capability(world, 30, 20, {"manual:22222222-2222-4222-8222-222222222222"},
                         core::CapabilityKind::Application,
                         {test::endpoint(31, "ssh", "10.9.9.9", 22)});
    const auto before = pin_count();
    auto shared = resolve(R"({"url": "ssh://10.9.9.9:2222"})");
    ASSERT_TRUE(shared);
    EXPECT_EQ(
        host_part(*shared),
        (std::vector<Attribute>{Extension{"host-key", "pin:11111111-1111-4111-8111-111111111111"},
                                Extension{"bound-entity", "20"}}));
    EXPECT_EQ(pin_count(), before);
}

TEST_F(EntryHost, PublicAddressesBelongInBookmarks) {
    // Auto and keep both refuse a public address with 422 use_bookmark.
    for (const char* mode : {"auto", "keep"}) {
        auto got = resolve(std::string(R"({"url": "https://8.8.8.8", "host": {"mode": ")") + mode +
                           "\"}}");
        ASSERT_FALSE(got);
        EXPECT_EQ(got.error().status, 422);
        EXPECT_EQ(got.error().code, "use_bookmark");
        EXPECT_EQ(got.error().message, "互联网地址请添加为书签");
    }
}

TEST_F(EntryHost, ChosenEntity) {
    device(10, {test::udn("uuid:x"), test::mac("aa:bb:cc:00:00:01")}, "192.168.1.30");
    test::add_entity(world, 11, 0, {test::mac("aa:bb:cc:00:00:02")}).forgotten = true;
    test::add_entity(world, 12, 0, {test::site("example.com")}, core::EntityKind::Site);
    test::add_entity(world, 13, 0, {test::addr("192.168.1.50")});
    // The entity id is trimmed and may carry a plus, and mac is preferred over udn. Every refusal
    // is 400: a non-numeric id or a site entity gives bad_entity, a forgotten or absent one gives
    // unknown_entity, and an address-only entity gives no_lasting_key.
    auto got =
        resolve(R"({"url": "ssh://nas.local", "host": {"mode": "entity", "entity_id": " +10 "}})");
    ASSERT_TRUE(got) << got.error().message;
    EXPECT_EQ(host_part(*got),
              (std::vector<Attribute>{Extension{"host-key", "mac:aa:bb:cc:00:00:01"},
                                      Extension{"bound-entity", "10"}}));
    const std::pair<const char*, const char*> refused[] = {
        {"x1", "bad_entity"}, {"11", "unknown_entity"}, {"99", "unknown_entity"},
        {"12", "bad_entity"}, {"13", "no_lasting_key"},
    };
    for (const auto& [id, code] : refused) {
        auto r = resolve(
            std::string(R"({"url": "ssh://nas.local", "host": {"mode": "entity", "entity_id": ")") +
            id + "\"}}");
        ASSERT_FALSE(r) << id;
        EXPECT_EQ(r.error().code, code) << id;
        EXPECT_EQ(r.error().status, 400);
    }
}

TEST_F(EntryHost, NewHostKindAndFollow) {
    // New mode needs a non-blank label. Kind, alias and label are trimmed, and follow false adds a
    // follow off extension after the label and alias.
    EXPECT_EQ(resolve(R"({"url": "ssh://nas.local", "host": {"mode": "new", "label": " "}})")
                  .error()
                  .code,
              "host_label");
    auto made = resolve(
        R"({"url": "ssh://nas.local", "kind": " remote-shell ", "alias": " box ", "follow": false,
            "host": {"mode": "new", "label": " NAS "}})");
    ASSERT_TRUE(made) << made.error().message;
    EXPECT_EQ(host_part(*made),
              (std::vector<Attribute>{Extension{"host-pin", host_pin(*made)}, UserLabel{"NAS"},
                                      core::attr::UserAlias{"box"}, Extension{"follow", "off"}}));
    EXPECT_EQ(entry(*made).kind, "remote-shell");
    // The host is chosen before the kind is checked, so a refused kind still made a pin.
    const auto pins = pin_count();
    auto bad = resolve(
        R"({"url": "ssh://nas.local", "kind": "Remote-Shell", "host": {"mode": "new", "label": "x"}})");
    ASSERT_FALSE(bad);
    EXPECT_EQ(bad.error().code, "bad_kind");
    EXPECT_EQ(bad.error().message, "不认识的种类");
    EXPECT_EQ(pin_count(), pins + 1);
}

TEST_F(EntryHost, KeepCopiesTheEarlierHost) {
    // Keep with no earlier observation is refused. With one, its host attributes are copied
    // unchanged even when the port differs, and follow true drops the follow extension, leaving
    // two attributes.
    EXPECT_EQ(resolve(R"({"url": "ssh://nas.local", "host": {"mode": "keep"}})").error().message,
              "新入口需要选择宿主");
    core::Observation earlier;
    earlier.payload = {Extension{"host-pin", "p"}, UserLabel{"NAS"}, Extension{"follow", "off"},
                       core::attr::Entry{kPin, "", "application", "ssh", "nas.local", 22, {}}};
    auto kept = resolve(R"({"url": "ssh://nas.local:2222", "host": {"mode": "keep"}})", earlier);
    ASSERT_TRUE(kept);
    EXPECT_EQ(host_part(*kept),
              (std::vector<Attribute>{Extension{"host-pin", "p"}, UserLabel{"NAS"},
                                      Extension{"follow", "off"}}));
    auto following =
        resolve(R"({"url": "ssh://nas.local", "follow": true, "host": {"mode": "keep"}})", earlier);
    EXPECT_EQ(host_part(*following).size(), 2U);

    // An earlier host marked as a site cannot be kept for a LAN entry.
    earlier.payload.insert(earlier.payload.begin(), Extension{"site", "example.com"});
    auto site = resolve(R"({"url": "ssh://nas.local", "host": {"mode": "keep"}})", earlier);
    ASSERT_FALSE(site);
    EXPECT_EQ(site.error().message, "原来的宿主是站点，局域网入口需要重新选择宿主");
}

}  // namespace
}  // namespace karvo

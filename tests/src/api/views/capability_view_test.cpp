/*
 * Tests the per-capability JSON: key order, endpoint policy, reach and URLs, user names and their
 * keys, the facts on manual entries, follow verdicts when a device moves, the control summary,
 * launch targets drawn from hidden capabilities, and writing the list in parts. The fixture starts
 * with entity 1, keyed by kMac and named "NAS"; list() goes through capabilities_json with the
 * full state, while view() builds a CapabilityViewContext by hand so that tests can supply host
 * facts. Manual entries are capability 3 on entity 1, described by observation 50 through
 * add_manual.
 */
#include "src/api/views/capability_view.hpp"

#include <gtest/gtest.h>

#include <mutex>
#include <nlohmann/json.hpp>

#include "src/async/run_on_threads.hpp"
#include "src/names/names_store.hpp"
#include "tests/src/api/views/view_fixture.hpp"

using namespace karvo;
using namespace karvo::core::test;
using karvo::testing::kMac;
using karvo::testing::kPin;
using nlohmann::json;

namespace {

// The view clock is 1,000 s.
const core::Timestamp kViewNow = core::Timestamp::from_seconds(1'000);

class CapabilityView : public karvo::testing::ViewFixture {
  protected:
    void SetUp() override {
        ViewFixture::SetUp();
        add_entity(world, 1, 0, {mac(kMac)}).display_name = "NAS";
    }

    // The list is built from the full state at kViewNow, with no routes.
    JsonValue list() { return capabilities_json(state(), world, kViewNow, {}); }

    // One capability through a context made by hand: an empty catalog (so "ask"), no names.
    JsonValue view(core::u128 id, core::HostContext hosts = {}) {
        CapabilityViewContext context{
            .world = world,
            .state = state(),
            .capability_names = {},
            .candidate_pins = {},
            .policy = {},
            .hosts = std::move(hosts),
            .reach = reach,
            .icons = {},
            .now = kViewNow,
            .live_endpoints = world.live_supported_endpoints(kViewNow),
            .control_blocks = read_control_blocks(*state().control_state),
        };
        return capability_json(context, world.capabilities.at(core::CapabilityId{id}));
    }

    core::Capability& add_manual_capability(std::vector<core::Endpoint> endpoints) {
        // The key is "manual:" joined to kPin; the cases below expect a host of "pin" when no
        // other host key applies.
        return add_capability(world, 3, 1, {std::string("manual:") + kPin},
                              core::CapabilityKind::Application, std::move(endpoints));
    }

    // This starts empty; the view reads reach through it, while list() reads the state's reach
    // store.
    ReachRecords reach;
};

// This is a linear search by id; it returns a null value when no item matches.
JsonValue find_id(const JsonValue& list, const std::string& id) {
    for (const auto& item : list) {
        if (item["id"] == id) return item;
    }
    return nullptr;
}

TEST_F(CapabilityView, BareCapabilityInKeyOrder) {
    add_capability(world, 2, 1, {"mdns:thing"}, core::CapabilityKind::Unknown).name = "Thing";
    const JsonValue caps = list();
    ASSERT_EQ(caps.size(), 1u);
    // Keys appear in sorted order; with no endpoints the alias key and scheme are null, and
    // presence is "current".
    EXPECT_EQ(write_json(caps[0]),
              R"({"alias":false,"alias_key":null,"control":null,"endpoints":[],"entity_id":"1",)"
              R"("group":"unknown","icon":null,"icon_origin":null,"icon_pending":null,"id":"2",)"
              R"("kind":"unknown","manual":null,"name":"Thing","original_name":"Thing",)"
              R"("presence":"current","scheme":null})");
}

TEST_F(CapabilityView, EndpointsPolicyReachAndNames) {
    add_capability(world, 2, 1, {"mdns:nas"}, core::CapabilityKind::FileAccess,
                   {endpoint(10, "http", "nas.lan"), endpoint(11, "https", "10.0.0.5", 8443),
                    endpoint(12, "ssh", "fe80::1", 22)})
        .name = "Files";
    // The override is scoped to entity 1 and _http._tcp, so only endpoint 10 shows "deny".
    sql(state().catalog_db, "INSERT INTO service_override VALUES ('1', '_http._tcp', 'deny')");
    core::ReachRecord record;
    record.reachability = core::Reachability::Degraded;
    record.last_probe_at = core::Timestamp::from_seconds(60);
    record.error = "timeout";
    // The reach key is entity|scheme|port, which matches endpoint 11 only.
    state().reach_store->records["1|https|8443"] = record;

    JsonValue cap = list().at(0);
    EXPECT_EQ(cap["group"], "storage");
    EXPECT_EQ(cap["scheme"], "https");
    // No user name: the key one would be stored under, for the endpoint to open.
    EXPECT_EQ(cap["alias"], false);
    EXPECT_EQ(cap["alias_key"], std::string("mac:") + kMac + "|https:8443");

    const JsonValue& endpoints = cap["endpoints"];
    ASSERT_EQ(endpoints.size(), 3u);
    // A host name with no port gives a null port and a URL without a port.
    EXPECT_EQ(endpoints[0], json::parse(R"({"follow":null,"host":"nas.lan","policy":"deny",
        "port":null,"reach":null,"reachability":null,"scheme":"http",
        "service_type":"_http._tcp","url":"http://nas.lan"})"));
    EXPECT_EQ(endpoints[1]["reachability"], "degraded");
    EXPECT_EQ(endpoints[1]["reach"],
              json::parse(R"({"error_kind":"timeout","last_checked_at":"1970-01-01T00:01:00Z",
                              "last_reachable_at":null})"));
    EXPECT_EQ(endpoints[1]["url"], "https://10.0.0.5:8443");
    EXPECT_EQ(endpoints[2]["reachability"], "unknown");
    // With no record, the reach object is present but every field in it is null.
    EXPECT_EQ(
        endpoints[2]["reach"],
        json::parse(R"({"error_kind":null,"last_checked_at":null,"last_reachable_at":null})"));
    // The IPv6 host is wrapped in brackets in the URL.
    EXPECT_EQ(endpoints[2]["url"], "ssh://[fe80::1]:22");

    // A user name under a later endpoint is found and its key given.
    const std::string key = std::string("mac:") + kMac + "|ssh:22";
    // A name stored under the third endpoint's key is still found, and its key replaces the one
    // shown for the unnamed case.
    ASSERT_TRUE(set_capability_name(state().names_db->connection, key, "Shell"));
    cap = list().at(0);
    EXPECT_EQ(cap["alias"], true);
    EXPECT_EQ(cap["alias_key"], key);
    EXPECT_EQ(cap["name"], "Shell");
    EXPECT_EQ(cap["original_name"], "Files");
}

TEST_F(CapabilityView, ManualEntryIsAllowedAndDescribed) {
    add_capability(world, 2, 1, {"mdns:nas"}, core::CapabilityKind::Application,
                   {endpoint(10, "http", "10.0.0.5", 8080)});
    add_manual_capability({endpoint(11, "http", "10.0.0.5", 8080)});
    add_manual(50, {core::attr::UserLabel{"Shelf"}, core::attr::UserAlias{"first"},
                    core::attr::UserAlias{"files"}});
    // This override is scoped to entity 1, which owns both capabilities, yet the manual
    // capability's endpoint is expected to stay "allow".
    sql(state().catalog_db, "INSERT INTO service_override VALUES ('1', '_http._tcp', 'deny')");

    JsonValue caps = list();
    EXPECT_EQ(find_id(caps, "2")["endpoints"][0]["policy"], "deny");
    const JsonValue manual = find_id(caps, "3");
    EXPECT_EQ(manual["endpoints"][0]["policy"], "allow");
    // Of the two aliases, the later "files" is shown; the host label comes from UserLabel.
    EXPECT_EQ(manual["manual"], json::parse(R"({"alias":"files","follow":true,"host":"pin",
        "host_binding":"ok","host_label":"Shelf","observation_id":"50","origin":"user",
        "url":"http://10.0.0.5:8080/admin"})"));

    // Candidate rows: only an accepted one whose observation id reads and is in the world.
    const std::string insert =
        "INSERT INTO candidates (address, port, scheme, path, first_seen_at, last_seen_at, "
        "last_checked_at, status, accepted_observation_id) VALUES ";
    // None of these rows counts: the first status differs only in case, the second id does not
    // read as a number, and the third names an observation not in the world.
    sql(state().candidates_state, insert + "('10.0.0.1', 80, 'http', '/', '', '', '', " +
                                      "'Accepted', '50'), ('10.0.0.2', 80, 'http', '/', '', " +
                                      "'', '', 'accepted', '50x'), ('10.0.0.3', 80, 'http', " +
                                      "'/', '', '', '', 'accepted', '51')");
    EXPECT_EQ(find_id(list(), "3")["manual"]["origin"], "user");
    sql(state().candidates_state,
        insert + "('10.0.0.4', 80, 'http', '/', '', '', '', 'accepted', '+050')");
    EXPECT_EQ(find_id(list(), "3")["manual"]["origin"], "candidate");
}

TEST_F(CapabilityView, ManualHostFacts) {
    add_manual_capability({endpoint(11, "http", "nas.lan", 8080)});
    using core::attr::Extension;
    struct Case {
        std::vector<core::Attribute> extra;
        const char* host;
        bool follow;
        const char* binding;
    };
    // Cases, traced from the expectations: host-key prefixes are case-sensitive, "MAC:" falls back
    // to "pin"; an empty site leaves "site" as the host, but site "1" yields "udn"; only lowercase
    // "off" turns follow off; "+001" reads as entity 1 and is "ok"; an unknown "77" needs
    // confirmation unless followed by an unreadable "7x".
    const std::vector<Case> cases = {
        {{}, "pin", true, "ok"},
        {{Extension{"host-key", "mac:aa:bb:cc:dd:ee:01"}}, "mac", true, "ok"},
        {{Extension{"host-key", "MAC:aa:bb:cc:dd:ee:01"}}, "pin", true, "ok"},
        {{Extension{"host-key", "hostname"}}, "hostname", true, "ok"},
        {{Extension{"host-key", "udn:x"}, Extension{"site", ""}}, "site", true, "ok"},
        {{Extension{"site", "1"}, Extension{"host-key", "udn:x"}}, "udn", true, "ok"},
        {{Extension{"follow", "Off"}}, "pin", true, "ok"},
        {{Extension{"follow", "off"}}, "pin", false, "ok"},
        {{Extension{"bound-entity", "+001"}}, "pin", true, "ok"},
        {{Extension{"bound-entity", "77"}}, "pin", true, "needs_confirmation"},
        {{Extension{"bound-entity", "77"}, Extension{"bound-entity", "7x"}}, "pin", true, "ok"},
    };
    for (std::size_t i = 0; i < cases.size(); ++i) {
        add_manual(50, cases[i].extra);
        const JsonValue manual = view(3)["manual"];
        EXPECT_EQ(manual["host"], cases[i].host) << i;
        EXPECT_EQ(manual["follow"], cases[i].follow) << i;
        EXPECT_EQ(manual["host_binding"], cases[i].binding) << i;
    }
    // Without its active observation the entry has no manual facts.
    world.observations.at(core::ObservationId{50}).retracted_at = kViewNow;
    EXPECT_EQ(view(3)["manual"], nullptr);
}

TEST_F(CapabilityView, BoundEntityAbsorbChain) {
    add_manual_capability({});
    // Entities 100.. each absorbed by the next, the last by the capability's entity 1.
    auto chain = [&](int length, bool forget_last) {
        // Ids 100 to 139 are erased first, so each call builds its chain from scratch.
        for (int i = 0; i < 40; ++i) world.entities.erase(core::EntityId{core::u128(100 + i)});
        for (int i = 0; i < length; ++i) {
            auto& e = add_entity(world, 100 + i);
            // Each link points to the next id, and the last link points to entity 1; when
            // forget_last is set, that last link is marked forgotten.
            e.absorbed_by = core::EntityId{i + 1 < length ? core::u128(101 + i) : 1};
            e.forgotten = forget_last && i + 1 == length;
        }
        add_manual(50, {core::attr::Extension{"bound-entity", "100"}});
        return view(3)["manual"]["host_binding"];
    };
    // One hop and 15 hops reach entity 1; a chain of 16 does not resolve and needs confirmation,
    // as does a chain whose last link is forgotten.
    EXPECT_EQ(chain(1, false), "ok");
    EXPECT_EQ(chain(15, false), "ok");
    EXPECT_EQ(chain(16, false), "needs_confirmation");
    EXPECT_EQ(chain(3, true), "needs_confirmation");
    // Ending at another live entity, or at a forgotten one.
    chain(0, false);
    // The binding to 100 now ends at a live, unabsorbed entity other than 1, so it needs
    // confirmation.
    add_entity(world, 100);
    EXPECT_EQ(view(3)["manual"]["host_binding"], "needs_confirmation");
    // A binding directly to the owning entity also needs confirmation once that entity is
    // forgotten.
    world.entities.at(core::EntityId{1}).forgotten = true;
    add_manual(50, {core::attr::Extension{"bound-entity", "1"}});
    EXPECT_EQ(view(3)["manual"]["host_binding"], "needs_confirmation");
}

TEST_F(CapabilityView, FollowVerdicts) {
    add_manual_capability({endpoint(11, "https", "10.0.0.5"), endpoint(12, "http", "10.0.0.5", 81),
                           endpoint(13, "http", "nas.lan")});
    add_capability(world, 2, 1, {"mdns:nas"}, core::CapabilityKind::Application,
                   {endpoint(10, "https", "10.0.0.5")});
    add_manual(50);
    core::HostContext moved;
    moved.neighbours = {{kMac, "eth0", core::Timestamp::from_seconds(5), ip("10.0.0.9")}};

    JsonValue endpoints = view(3, moved)["endpoints"];
    // For https the verdict warns that TLS may not match; the URL uses the current address while
    // host keeps the original.
    EXPECT_EQ(endpoints[0]["follow"],
              json::parse(R"({"current":"10.0.0.9","original":"10.0.0.5","state":"moved",
                              "tls_may_mismatch":true})"));
    EXPECT_EQ(endpoints[0]["url"], "https://10.0.0.9");
    EXPECT_EQ(endpoints[0]["host"], "10.0.0.5");
    EXPECT_EQ(endpoints[1]["follow"]["tls_may_mismatch"], false);
    EXPECT_EQ(endpoints[1]["url"], "http://10.0.0.9:81");
    EXPECT_EQ(endpoints[2]["follow"], nullptr);                    // a host name
    EXPECT_EQ(view(2, moved)["endpoints"][0]["follow"], nullptr);  // not manual

    // With follow off the state is "off", there is no current address, and the URL keeps the
    // original host.
    add_manual(50, {core::attr::Extension{"follow", "off"}});
    endpoints = view(3, moved)["endpoints"];
    EXPECT_EQ(endpoints[0]["follow"],
              json::parse(R"({"current":null,"original":"10.0.0.5","state":"off",
                              "tls_may_mismatch":false})"));
    EXPECT_EQ(endpoints[0]["url"], "https://10.0.0.5");

    // A site, or a device without a MAC key: the question does not apply.
    world.entities.at(core::EntityId{1}).kind = core::EntityKind::Site;
    EXPECT_EQ(view(3, moved)["endpoints"][0]["follow"], nullptr);
    world.entities.at(core::EntityId{1}).kind = core::EntityKind::Device;
    world.entities.at(core::EntityId{1}).identity_keys = {host("nas")};
    EXPECT_EQ(view(3, moved)["endpoints"][0]["follow"], nullptr);
}

TEST_F(CapabilityView, ControlSummary) {
    const std::string renderer = "upnp-device:urn:schemas-upnp-org:device:mediarenderer:1";
    add_capability(world, 2, 1, {renderer}, core::CapabilityKind::MediaPlayback);
    // A media-renderer UPnP key gives the "upnp-av" adapter, controllable and granted while no
    // block exists.
    EXPECT_EQ(view(2)["control"],
              json::parse(R"({"adapter":"upnp-av","controllable":true,"granted":true})"));
    sql(state().control_state->control_db,
        "INSERT INTO control_blocks VALUES ('mac:" + std::string(kMac) + "|" + renderer +
            "', 'upnp-av', '', '')");
    EXPECT_EQ(view(2)["control"]["granted"], false);

    add_capability(world, 3, 1, {"mdns:printer"}, core::CapabilityKind::Printing,
                   {endpoint(30, "ipp", "printer.local")});
    // The IPP capability names an adapter but is not controllable, and is still granted.
    EXPECT_EQ(view(3)["control"],
              json::parse(R"({"adapter":"ipp","controllable":false,"granted":true})"));
}

TEST_F(CapabilityView, HiddenCapabilitiesStayLaunchTargets) {
    add_capability(world, 2, 1, {"mdns:a"}, core::CapabilityKind::Application,
                   {endpoint(20, "http", "10.0.0.5", 80)});
    add_entity(world, 4).forgotten = true;
    world.entities.at(core::EntityId{4}).display_name = "Old";
    add_capability(world, 5, 4, {"mdns:b"}, core::CapabilityKind::Application,
                   {endpoint(21, "http", "10.0.0.6", 80)})
        .name = "Panel";
    add_entity(world, 6).absorbed_by = core::EntityId{1};
    add_capability(world, 7, 6, {"mdns:c"}).name = "Bare";
    // Capability 8 belongs to entity 99, which does not exist.
    add_capability(world, 8, 99, {"mdns:d"});

    const JsonValue caps = list();
    // Capabilities of the forgotten, absorbed and missing entities are left out of the list,
    // leaving only capability 2.
    ASSERT_EQ(caps.size(), 1u);
    EXPECT_EQ(caps[0]["id"], "2");

    auto usage = [](core::u128 id, std::int64_t at) {
        return std::pair{core::CapabilityId{id}, core::Usage{core::Timestamp::from_seconds(at), 1}};
    };
    // The missing capability 9 and capability 8 of a missing entity still count to the limit.
    const std::vector<std::pair<core::CapabilityId, core::Usage>> records = {
        usage(5, 40), usage(9, 30), usage(7, 20), usage(8, 10), usage(2, 5)};
    core::PolicySnapshot policy;
    {
        std::scoped_lock lock(state().catalog_db->lock);
        policy = core::policy_snapshot(state().catalog_db->connection);
    }
    const auto items =
        launch_target_json(policy, world, {}, {}, records, 4, core::Timestamp::now());
    ASSERT_EQ(items.size(), 2u);
    EXPECT_EQ(items[0].last_used_at, core::Timestamp::from_seconds(40));
    // A forgotten entity's display name is still used as entity_name.
    EXPECT_EQ(items[0].target,
              json::parse(R"({"capability_id":"5","entity_name":"Old","icon":null,"name":"Panel",
                              "policy":"allow","scheme":"http","service_type":"_http._tcp"})"));
    EXPECT_EQ(items[1].target["capability_id"], "7");
    // Capability 7 has no endpoint, so its policy, scheme and service type are null.
    EXPECT_EQ(items[1].target["policy"], nullptr);
    EXPECT_EQ(items[1].target["scheme"], nullptr);
    EXPECT_EQ(items[1].target["service_type"], nullptr);
}

TEST_F(CapabilityView, ListWrittenInPartsIsTheSameText) {
    // The context is rebuilt on every call, and the list is written through run_on_threads into
    // the given number of parts.
    auto text_in = [&](std::size_t parts) {
        const CapabilityViewContext context = capability_view_context(state(), world, kViewNow, {});
        core::json::CompactWriter out;
        write_capability_list(out, context, run_on_threads, parts);
        return std::move(out).text();
    };
    add_entity(world, 4).forgotten = true;
    add_capability(world, 5, 4, {"mdns:hidden"});
    // The only capability belongs to a forgotten entity, so the list is empty.
    EXPECT_EQ(text_in(3), "[]");  // nothing listed

    add_entity(world, 6).absorbed_by = core::EntityId{1};
    for (unsigned id = 10; id < 17; ++id) {
        // Listed ones among those of a forgotten, an absorbed and a missing entity.
        const unsigned owner = id % 4 == 0 ? 4 : id % 4 == 1 ? 6 : id == 15 ? 99 : 1;
        add_capability(world, id, owner, {"mdns:c" + std::to_string(id)},
                       core::CapabilityKind::Application,
                       {core::test::endpoint(id * 10, "http", "10.0.0.5", 80)})
            .name = "C" + std::to_string(id);
    }
    const std::string whole = text_in(1);
    EXPECT_EQ(json::parse(whole).size(), 3u);
    // A count of 9 parts, more than the three listed items, must still give the same text as a
    // single part.
    for (std::size_t parts : {2, 3, 4, 9}) EXPECT_EQ(text_in(parts), whole) << parts;
}

}  // namespace

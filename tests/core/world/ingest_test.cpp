/*
 * Tests World::ingest_observation: how an incoming observation is given an id, stored or
 * refreshed, and turned into entities, identity keys, capabilities, ambiguities and merges, and
 * which WorldChange list comes back. The Ingest fixture resets the global service policy and
 * catalog before each test, and the policy after it, so a policy installed by one test cannot
 * reach the next. The helpers build observations first and last seen at kT and expiring at kT +
 * 120 unless told otherwise. Ids come from a single next_id counter shared by observations,
 * entities, capabilities and endpoints, so the expected ids (1, 2, 3...) follow from the order of
 * ingests. Loops reassign w = World{} so that each case starts from an empty world.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "core/observe/fingerprint.hpp"
#include "core/policy/service_catalog.hpp"
#include "core/policy/service_policy.hpp"
#include "core/world/ingest_entry_pins.hpp"
#include "core/world/world.hpp"
#include "tests/core/world/world_builders.hpp"

using namespace karvo::core;

namespace {

using karvo::core::test::at;
using karvo::core::test::ip;
using karvo::core::test::kT;

using Payload = std::vector<Attribute>;
using Changes = std::vector<WorldChange>;
// Used as a pin value in entries and host-pin extensions, and as the host part of a randomly named
// host; it is matched only as a whole string.
constexpr const char* kUuid = "6f9619ff-8b86-d011-b42d-00c04fc964ff";

attr::Address lan_address(std::string_view text) {
    // Every address built by these tests has LAN scope.
    return attr::Address{ip(text), AddressScope::Lan};
}
attr::DnsSd dnssd_attr(std::string instance, std::string type, std::string host,
                       std::uint16_t port) {
    // The trailing {} leaves the record's last field empty.
    return attr::DnsSd{std::move(instance), std::move(type), std::move(host), port, {}};
}

// An id of 0 asks the world to allocate one from next_id, as the first case of ObservationIds
// shows. first_seen_at and last_seen_at are always equal here, and a nullopt expiry leaves
// expires_at unset.
Observation observation(std::string source, Payload payload, std::int64_t seen = kT,
                        std::optional<std::int64_t> expires = kT + 120, u128 id = 0) {
    Observation o;
    o.id = ObservationId{id};
    o.source = std::move(source);
    o.payload = std::move(payload);
    o.first_seen_at = at(seen);
    o.last_seen_at = at(seen);
    if (expires) o.expires_at = at(*expires);
    return o;
}

std::vector<std::string> key_texts(const Entity& e) {
    std::vector<std::string> out;
    // Keys are listed in the entity's own identity_keys order, so comparisons against these
    // strings also check that order.
    for (const auto& k : e.identity_keys) out.push_back(key_text(k));
    return out;
}

}  // namespace

class Ingest : public ::testing::Test {
  protected:
    // The service policy and catalog are process-wide, so each test starts from the reset state.
    void SetUp() override {
        reset_service_policy_for_tests();
        reset_service_catalog_for_tests();
    }
    void TearDown() override { reset_service_policy_for_tests(); }

    // Gathers the changes reported by a single ingest so that tests can compare the whole list at
    // once.
    Changes ingest(Observation o) {
        Changes changes;
        w.ingest_observation(std::move(o), changes);
        return changes;
    }
    // The active entities, in id order.
    std::vector<EntityId> live_entities() const {
        std::vector<EntityId> out;
        for (const auto& [id, e] : w.entities) {
            if (e.is_active()) out.push_back(id);
        }
        return out;
    }

    // gtest builds a fresh fixture for every TEST_F, so w starts empty except where a test
    // reassigns it inside a loop.
    World w;
};

// The cases pin down id allocation. An incoming 0 takes next_id. An unused id is kept, and next_id
// rises only when the id is at or past it (1000 gives 1001, while 3 leaves 5). An id already held
// by an endpoint, capability or entity is replaced with next_id.
TEST_F(Ingest, ObservationIds) {
    struct Case {
        const char* name;
        u128 incoming;
        u128 next_id;
        u128 want_id, want_next;
    };
    const std::vector<Case> cases = {
        {"zero takes next_id", 0, 5, 5, 6},
        {"an unused id is kept and next_id jumps past it", 1000, 5, 1000, 1001},
        {"an unused id below next_id is kept", 3, 5, 3, 5},
        {"the id of an endpoint is replaced", 7, 20, 20, 21},
        {"the id of a capability is replaced", 8, 20, 20, 21},
        {"the id of an entity is replaced", 9, 20, 20, 21},
    };
    for (const auto& c : cases) {
        w = World{};
        w.next_id = c.next_id;
        // Endpoint 7 under capability 8, plus entity 9, occupy those three ids so that the
        // colliding cases have something to collide with. Both records are Absent.
        Endpoint e;
        e.id = EndpointId{7};
        w.capabilities[CapabilityId{8}].endpoints.push_back(e);
        w.capabilities[CapabilityId{8}].presence = Presence::Absent;
        Entity& entity = w.entities[EntityId{9}];
        entity.id = EntityId{9};
        entity.presence = Presence::Absent;
        entity.created_at = at(kT);
        // Only an address: the observation is stored and makes nothing else.
        const Changes changes =
            ingest(observation("mdns", {lan_address("10.0.0.1")}, kT, kT + 1, c.incoming));
        EXPECT_EQ(changes, Changes{WorldChange::observation_recorded(ObservationId{c.want_id})})
            << c.name;
        EXPECT_EQ(w.next_id, c.want_next) << c.name;
        // The only entity is the seeded one, which shows that a bare address creates none.
        EXPECT_EQ(w.entities.size(), 1u) << c.name;
    }
    // An id already used by an observation is replaced as well.
    ingest(observation("other", {lan_address("10.0.0.2")}, kT, kT + 1, 20));
    // After the last case next_id is 21 and observation 20 exists, so the incoming 20 collides
    // with it and is stored as 21.
    EXPECT_TRUE(w.observations.contains(ObservationId{21}));
}

// The first ingest takes observation id 1 and entity id 2.
TEST_F(Ingest, RepeatRefreshesTheActiveObservation) {
    const Payload payload = {attr::Hostname{"nas.local"}, attr::UserAlias{"box"}};
    ingest(observation("mdns", payload, kT, kT + 120, 0));
    const ObservationId first{1};
    const EntityId nas{2};

    // Same source and payload: refreshed in place, nothing recorded, nothing new.
    EXPECT_EQ(ingest(observation("mdns", payload, kT + 60, std::nullopt, 77)),
              Changes{WorldChange::entity_upserted(nas)});
    // The repeat carries id 77 and no expiry. It updates the stored record instead of adding one:
    // first_seen_at is kept, last_seen_at moves to kT + 60, and expires_at takes the repeat's
    // empty value.
    ASSERT_EQ(w.observations.size(), 1u);
    const Observation& stored = w.observations.at(first);
    EXPECT_EQ(stored.first_seen_at, at(kT));
    EXPECT_EQ(stored.last_seen_at, at(kT + 60));
    EXPECT_EQ(stored.expires_at, std::nullopt);
    EXPECT_EQ(w.entities.at(nas).aliases, std::vector<std::string>{"box"});

    // A repeat that ends the observation leaves the index but still reaches its entity.
    EXPECT_EQ(ingest(observation("mdns", payload, kT + 90, kT + 90)),
              (Changes{WorldChange::entity_upserted(nas), WorldChange::entity_presence(nas)}));
    // Expiring at the moment it is seen (kT + 90) removes the observation from active_index, and
    // its entity drops to Stale.
    EXPECT_TRUE(w.active_index.empty());
    EXPECT_EQ(w.entities.at(nas).presence, Presence::Stale);

    // Now a new observation again, under a fresh id.
    EXPECT_EQ(ingest(observation("mdns", payload, kT + 100)).front(),
              WorldChange::observation_recorded(ObservationId{3}));
}

TEST_F(Ingest, ExpiredOnArrivalStillMakesItsEntity) {
    // An observation already expired when it arrives is still recorded and still creates its
    // entity. The entity then gets an immediate presence change, and the index stays empty.
    EXPECT_EQ(ingest(observation("mdns", {attr::Hostname{"nas"}}, kT, kT)),
              (Changes{WorldChange::observation_recorded(ObservationId{1}),
                       WorldChange::entity_upserted(EntityId{2}),
                       WorldChange::entity_presence(EntityId{2})}));
    EXPECT_TRUE(w.active_index.empty());
    EXPECT_EQ(w.entities.at(EntityId{2}).display_name, "nas");
}

TEST_F(Ingest, MdnsServiceEndToEnd) {
    // Ids follow ingest order: observation 1, entity 2, capability 3, and its two endpoints 4 and
    // 5, which leaves next_id at 6.
    const Changes changes =
        ingest(observation("mdns", {attr::Hostname{"nas.local"}, lan_address("192.168.1.20"),
                                    dnssd_attr("NAS", "_http._tcp", "nas.local.", 5000)}));
    EXPECT_EQ(changes, (Changes{WorldChange::observation_recorded(ObservationId{1}),
                                WorldChange::entity_upserted(EntityId{2}),
                                WorldChange::capability_upserted(CapabilityId{3})}));
    const Entity& nas = w.entities.at(EntityId{2});
    // The DNS-SD instance name takes precedence over the host name for display.
    EXPECT_EQ(nas.display_name, "NAS");
    // The host name "nas.local" is keyed as "nas".
    EXPECT_EQ(key_texts(nas), (std::vector<std::string>{"Hostname:nas", "Address:192.168.1.20"}));
    EXPECT_EQ(nas.locators,
              (std::vector<Locator>{{ip("192.168.1.20"), AddressScope::Lan, at(kT + 120)}}));
    // The entity is ordered by the time it was first seen.
    EXPECT_EQ(w.entity_order.at(EntityId{2}), kT);
    const Capability& web = w.capabilities.at(CapabilityId{3});
    EXPECT_EQ(web.kind, CapabilityKind::Application);
    ASSERT_EQ(web.endpoints.size(), 2u);
    // The second endpoint uses the observed address as its host.
    EXPECT_EQ(web.endpoints[1].host, "192.168.1.20");
    // entity, capability, two endpoints, one locator
    EXPECT_EQ(w.support.size(), 5u);
    EXPECT_EQ(w.active_index.size(), 1u);
    EXPECT_EQ(w.next_id, 6u);
}

TEST_F(Ingest, EachSourceKindFindsItsDevice) {
    // Each case puts one source's typical payload into an empty world and checks the single live
    // entity's name, keys and kind, plus the natural keys of every capability.
    attr::UpnpDevice tv;
    tv.udn = "uuid:ABCD1234-0000";
    tv.friendly_name = "Living TV";
    tv.device_type = "urn:schemas-upnp-org:device:MediaRenderer:1";
    attr::WsDiscovery camera;
    camera.types = {"http://www.onvif.org/ver10/network/wsdl#NetworkVideoTransmitter"};
    camera.scopes = {"onvif://www.onvif.org/name/Door"};
    const attr::Entry entry{kUuid, "Files", "file-access", "smb", "nas.lan", 445, std::nullopt};

    struct Case {
        const char* source;
        Payload payload;
        std::string name;
        std::vector<std::string> keys;
        std::vector<std::string> capabilities;
        EntityKind kind = EntityKind::Device;
    };
    const std::vector<Case> cases = {
        {"ssdp",
         {attr::Ssdp{"uuid:ABCD1234-0000::upnp:rootdevice", std::nullopt, "upnp:rootdevice",
                     "http://10.0.0.4/d.xml"},
          lan_address("10.0.0.4")},
         "Device abcd1234",
         {"Udn:abcd1234-0000", "Address:10.0.0.4"},
         {}},
        {"upnp",
         {tv},
         "Living TV",
         {"Udn:abcd1234-0000"},
         {"upnp-device:urn:schemas-upnp-org:device:mediarenderer:1"}},
        {"ws-discovery",
         {camera, attr::Mac{"00:11:22:33:44:55"}},
         "Door",
         {"Mac:00:11:22:33:44:55"},
         {"onvif:device"}},
        {"manual",
         {entry, attr::Extension{"host-pin", kUuid}, attr::Extension{"site", "nas.lan"}},
         "nas.lan",
         {std::string("Pin:") + kUuid, "Site:nas.lan"},
         {std::string("manual:") + kUuid},
         EntityKind::Site},
        // A site named by any other source is not a site.
        {"mdns",
         {attr::Mac{"00:11:22:33:44:66"}, attr::Extension{"site", "nas.lan"}},
         "Device 00:11:22:33:44:66",
         {"Mac:00:11:22:33:44:66"},
         {}},
    };
    for (const auto& c : cases) {
        w = World{};
        ingest(observation(c.source, c.payload));
        // Exactly one live entity is expected, even where the payload holds several attributes
        // that could serve as keys.
        ASSERT_EQ(live_entities().size(), 1u) << c.source;
        const Entity& e = w.entities.at(live_entities().front());
        EXPECT_EQ(e.display_name, c.name) << c.source;
        EXPECT_EQ(key_texts(e), c.keys) << c.source;
        EXPECT_EQ(e.kind, c.kind) << c.source;
        std::vector<std::string> caps;
        // Capabilities are read in map order, so a case with several would also fix their order.
        for (const auto& [id, cap] : w.capabilities) caps.push_back(cap.natural_key);
        EXPECT_EQ(caps, c.capabilities) << c.source;
    }
}

TEST_F(Ingest, NeighborTiesAMacToTheDevicesAtItsAddress) {
    const auto seen_at = [&](std::string host, std::int64_t t, Payload extra = {}) {
        Payload p = {attr::Hostname{std::move(host)}, lan_address("192.168.1.5")};
        p.insert(p.end(), extra.begin(), extra.end());
        ingest(observation("mdns", p, t, t + 600));
    };
    const Payload neighbor = {attr::Mac{"aa:bb:cc:dd:ee:01"}, lan_address("192.168.1.5")};
    const IdentityKey mac{KeyClass::Mac, "aa:bb:cc:dd:ee:01"};

    // Two current devices at the address: the younger folds into the older, which gets the MAC.
    seen_at("older", kT);
    seen_at("younger", kT + 10);
    // Ids: older is observation 1 with entity 2, younger is observation 3 with entity 4, and the
    // neighbour observation becomes 5.
    const EntityId older{2}, younger{4};
    Changes changes = ingest(observation("neighbor", neighbor, kT + 20));
    EXPECT_EQ(changes.front(), WorldChange::observation_recorded(ObservationId{5}));
    EXPECT_NE(std::find(changes.begin(), changes.end(), WorldChange::entity_merged(younger, older)),
              changes.end());
    EXPECT_EQ(w.entities.at(younger).absorbed_by, older);
    EXPECT_EQ(w.key_owners.at(mac), older);
    // The neighbour observation supports nothing itself.
    EXPECT_FALSE(std::any_of(w.support.begin(), w.support.end(), [](const SupportEdge& e) {
        return e.observation == ObservationId{5};
    }));

    // One of them holds another MAC: a conflict is recorded and nothing bound.
    w = World{};
    seen_at("older", kT);
    seen_at("younger", kT + 10, {attr::Mac{"aa:bb:cc:dd:ee:99"}});
    changes = ingest(observation("neighbor", neighbor, kT + 20));
    // The younger device already owns a different MAC. The neighbour's MAC would give one device
    // two strong keys, so the world records an ambiguity naming both entities in ascending id
    // order. It binds nothing and merges nothing.
    EXPECT_EQ(changes, (Changes{WorldChange::observation_recorded(ObservationId{5}),
                                WorldChange::ambiguity_changed()}));
    EXPECT_EQ(
        w.ambiguities,
        (std::vector<AmbiguityRecord>{
            {KeyClass::Mac, mac.value, {older, younger}, AmbiguityReason::ConflictingStrongKeys}}));
    EXPECT_FALSE(w.key_owners.contains(mac));

    // Nobody current at the address: only the presence pass runs.
    w = World{};
    // With no current device at the address, the neighbour entry is stored and produces nothing
    // else.
    EXPECT_EQ(ingest(observation("neighbor", neighbor, kT)),
              Changes{WorldChange::observation_recorded(ObservationId{1})});
    EXPECT_TRUE(w.entities.empty());

    // With a host name it is an ordinary observation.
    ingest(observation("neighbor", {attr::Mac{"aa:bb:cc:dd:ee:01"}, attr::Hostname{"pc"},
                                    lan_address("192.168.1.5")}));
    EXPECT_EQ(live_entities().size(), 1u);
}

TEST_F(Ingest, NoEntityWithoutIdentityOrFromDeniedServicesOfARandomHost) {
    // The host name is a UUID followed by ".local", which is the random-host case this test
    // covers.
    const std::string uuid_host = std::string(kUuid) + ".local";
    const Payload random_host_ssh = {
        attr::Extension{"host-key", "hostname:" + uuid_host},
        dnssd_attr("box", "_ssh._tcp", uuid_host, 22),
    };
    // With "_ssh._tcp" in the policy's first list, the SSH service on the random host is not
    // enough to create an entity, though the observation itself is still stored.
    install_service_policy({"_ssh._tcp"}, {});
    ingest(observation("manual", random_host_ssh));
    EXPECT_TRUE(w.entities.empty());
    EXPECT_EQ(w.observations.size(), 1u);

    // Once the policy is emptied, a later copy of the same payload creates the device.
    install_service_policy({}, {});
    ingest(observation("manual", random_host_ssh, kT + 1));
    EXPECT_EQ(live_entities().size(), 1u);
}

// Each case first creates entity 2 from a bare MAC, then overwrites its display name with current.
// A second observation then shows which names give way. Generated forms, such as "Device <mac>"
// (even with the wrong MAC), a hex@label form, or a name containing a UUID, yield to a host name.
// A name like "Den box" yields only to a user label.
TEST_F(Ingest, DisplayNameFollowsTheBestFoundedHint) {
    const attr::Mac mac{"00:11:22:33:44:55"};
    struct Case {
        const char* current;
        Payload payload;
        std::string want;
    };
    const std::vector<Case> cases = {
        {"Device 00:11:22:33:44:55", {mac, attr::Hostname{"nas"}}, "nas"},
        {"Device 11:11:11:11:11:11", {mac, attr::Hostname{"nas"}}, "nas"},
        {"A4D1D2C3B4A5@Den", {mac, attr::Hostname{"nas"}}, "nas"},
        {"box 6f9619ff-8b86-d011-b42d-00c04fc964ff", {mac, attr::Hostname{"nas"}}, "nas"},
        {"Den box", {mac, attr::Hostname{"nas"}}, "Den box"},
        {"Den box", {mac, attr::UserLabel{"Study"}}, "Study"},
        {"Study", {mac, attr::UserLabel{"Study"}, attr::Hostname{"nas"}}, "Study"},
        // Same level: a name that is the host name wins over one that is not.
        {"Files", {mac, dnssd_attr("NAS", "_http._tcp", "nas.local", 80)}, "NAS"},
        {"NAS", {mac, dnssd_attr("Web", "_http._tcp", "nas.local", 80)}, "NAS"},
    };
    for (const auto& c : cases) {
        w = World{};
        ingest(observation("mdns", {mac}));
        const EntityId id{2};
        w.entities.at(id).display_name = c.current;
        const Changes changes = ingest(observation("mdns", c.payload, kT + 1));
        EXPECT_EQ(w.entities.at(id).display_name, c.want) << c.current;
        const auto upserts =
            std::count(changes.begin(), changes.end(), WorldChange::entity_upserted(id));
        // A rename adds a second entity_upserted for the same entity, so 2 upserts are expected on
        // a change and 1 when the name stays.
        EXPECT_EQ(upserts, c.want == c.current ? 1 : 2) << c.current;
    }
}

TEST_F(Ingest, AliasesAreKeptOnce) {
    ingest(
        observation("mdns", {attr::Hostname{"nas"}, attr::UserAlias{"a"}, attr::UserAlias{"a"}}));
    ingest(
        observation("manual", {attr::Hostname{"nas"}, attr::UserAlias{"b"}, attr::UserAlias{"a"}}));
    // The first observation's two "a" aliases both remain. The second observation adds only "b",
    // because "a" is already there.
    EXPECT_EQ(w.entities.at(EntityId{2}).aliases, (std::vector<std::string>{"a", "a", "b"}));
}

TEST_F(Ingest, PinnedObservationsShareAnEntityAcrossSources) {
    // A UserPin with no value keys the entity by the fingerprint of the whole payload. Identical
    // payloads from different sources therefore land on one entity, whatever the source.
    const Payload payload = {attr::UserPin{}, attr::UserLabel{"Printer"}};
    ingest(observation("mdns", payload));
    ingest(observation("manual", payload));
    EXPECT_EQ(live_entities(), std::vector{EntityId{2}});
    EXPECT_EQ(key_texts(w.entities.at(EntityId{2})),
              std::vector<std::string>{"Pin:" + observation_fingerprint(payload)});
}

TEST_F(Ingest, HostnameCollisionAndSeparatedOwners) {
    // The host name belongs to a device with a strong key of its own: a second device is made.
    ingest(observation("mdns", {attr::Hostname{"nas"}, attr::Mac{"00:00:00:00:00:01"}}));
    const Changes changes =
        ingest(observation("mdns", {attr::Hostname{"nas"}, attr::Mac{"00:00:00:00:00:02"}}));
    EXPECT_EQ(live_entities(), (std::vector{EntityId{2}, EntityId{4}}));
    // The new device gets only its MAC. The contested host name stays with entity 2 and is
    // recorded as a HostnameCollision.
    EXPECT_EQ(key_texts(w.entities.at(EntityId{4})),
              std::vector<std::string>{"Mac:00:00:00:00:00:02"});
    EXPECT_EQ(w.ambiguities.back(), (AmbiguityRecord{KeyClass::Hostname,
                                                     "nas",
                                                     {EntityId{2}, EntityId{4}},
                                                     AmbiguityReason::HostnameCollision}));
    EXPECT_EQ(std::count(changes.begin(), changes.end(), WorldChange::ambiguity_changed()), 1);

    // Keys of two separated devices: the conflict is recorded once, however often it repeats.
    w.separations.insert({EntityId{2}, EntityId{4}});
    const Payload both = {attr::Mac{"00:00:00:00:00:01"}, attr::Mac{"00:00:00:00:00:02"}};
    ingest(observation("mdns", both, kT + 5));
    const auto records = w.ambiguities.size();
    const Changes again = ingest(observation("mdns", both, kT + 6));
    // The identical repeat at kT + 6 adds no record and reports no ambiguity change.
    EXPECT_EQ(w.ambiguities.size(), records);
    EXPECT_EQ(std::count(again.begin(), again.end(), WorldChange::ambiguity_changed()), 0);
    EXPECT_EQ(w.ambiguities.back().reason, AmbiguityReason::ConflictingStrongKeys);
    EXPECT_EQ(live_entities().size(), 2u);
}

TEST_F(Ingest, EntryPins) {
    // Entry pins are trimmed and lowercased before use. An entry whose pin does not parse is
    // skipped, so the second entry supplies the pin.
    Observation o = observation(
        "manual", {attr::Entry{"not a pin", "", "", "http", "h", std::nullopt, std::nullopt},
                   attr::Entry{" 6F9619FF-8B86-D011-B42D-00C04FC964FF ", "", "", "http", "h",
                               std::nullopt, std::nullopt}});
    EXPECT_EQ(first_entry_pin(o), std::string(kUuid));
    EXPECT_EQ(entry_pins(o.payload), std::vector<std::string>{kUuid});
    EXPECT_EQ(first_entry_pin(observation("manual", {})), std::nullopt);
}

TEST_F(Ingest, KeysOfTwoDevicesMergeThemIntoTheOlder) {
    // Ids: the SSDP observation 1 makes entity 2, the mDNS observation 3 makes entity 4, and the
    // UPnP observation 5 links the UDN and the MAC.
    ingest(observation("ssdp", {attr::Ssdp{"uuid:tv-1", std::nullopt, "upnp:rootdevice", ""}}));
    ingest(observation("mdns", {attr::Mac{"00:00:00:00:00:07"}}, kT + 5));
    const Changes changes =
        ingest(observation("upnp",
                           {attr::Mac{"00:00:00:00:00:07"},
                            attr::Ssdp{"uuid:tv-1", std::nullopt, "x", ""}, attr::Hostname{"tv"}},
                           kT + 9));
    const EntityId older{2}, younger{4};
    // The younger entity 4 folds into 2, the older one. The first upsert is for the merge. The
    // second follows the display name change.
    EXPECT_EQ(changes, (Changes{WorldChange::observation_recorded(ObservationId{5}),
                                WorldChange::entity_merged(younger, older),
                                WorldChange::entity_upserted(older),
                                // "Device 1", a generated name, gives way to the host name
                                WorldChange::entity_upserted(older)}));
    EXPECT_EQ(w.entities.at(older).display_name, "tv");
    EXPECT_EQ(live_entities(), std::vector{older});
    // The merged entity holds all three keys, with the MAC first.
    EXPECT_EQ(key_texts(w.entities.at(older)),
              (std::vector<std::string>{"Mac:00:00:00:00:00:07", "Udn:tv-1", "Hostname:tv"}));
}

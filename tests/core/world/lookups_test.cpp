/*
 * Tests World's lookups and manual-entry checks: entity(id), the ranking done by choose_endpoint,
 * finding a manual observation by its pin, preview_manual_match refusals, and
 * edit_manual_observation outcomes together with the revision counter. Worlds are assembled
 * directly with the test builders, and only the World calls above are exercised. The manual helper
 * makes an observation whose first attribute is an Entry carrying the pin, the form that these
 * lookups search for.
 */
#include <gtest/gtest.h>

#include "tests/core/world/world_builders.hpp"

namespace karvo::core {
namespace {

using namespace test;

// Two distinct pin strings, one being looked up and one that must not match it.
constexpr const char* kLookupPin = "6f9619ff-8b86-d011-b42d-00c04fc964ff";
constexpr const char* kOtherPin = "6f9619ff-8b86-d011-b42d-00c04fc964aa";

Endpoint at_scope(u128 id, std::string scheme, AddressScope scope, EndpointLocator locator) {
    // Scope and locator kind are the inputs the endpoint choice ranks on, so the helper sets both.
    Endpoint e = endpoint(id, std::move(scheme));
    e.scope = scope;
    e.locator = locator;
    return e;
}

// Stores an mDNS observation and a support edge from the endpoint to it. With live false the
// observation is retracted at 1 s, so it supports nothing at the lookup time of 100 s.
void support(World& w, u128 endpoint_id, u128 observation_id, bool live = true) {
    Observation o;
    o.id = ObservationId{observation_id};
    o.source = "mdns";
    if (!live) o.retracted_at = Timestamp::from_seconds(1);
    w.observations[o.id] = o;
    w.support.insert({EndpointId{endpoint_id}, o.id});
}

// Both forms of the choice: for one capability, and with the live set of the whole world.
std::optional<u128> chosen(const World& w, const Capability& c) {
    const Timestamp now = Timestamp::from_seconds(100);
    const auto e = w.choose_endpoint(c, now);
    // The one-capability form and the form that takes a precomputed live set must agree on every
    // call.
    EXPECT_EQ(e, w.choose_endpoint(c, w.live_supported_endpoints(now)));
    if (!e) return std::nullopt;
    return e->id.value;
}

TEST(Lookups, EntityIsNotFollowed) {
    World w;
    // Entity 1 has been absorbed by 2. The lookup still returns 1 itself, and an unknown id gives
    // nullptr.
    add_entity(w, 1).absorbed_by = EntityId{2};
    add_entity(w, 2);
    ASSERT_NE(w.entity(EntityId{1}), nullptr);
    EXPECT_EQ(w.entity(EntityId{1})->absorbed_by, EntityId{2});
    EXPECT_EQ(w.entity(EntityId{3}), nullptr);
}

TEST(Lookups, ChooseEndpoint) {
    using enum AddressScope;
    constexpr auto kName = EndpointLocator::Hostname;
    constexpr auto kIp = EndpointLocator::Ip;
    World w;
    // Nothing supported: every endpoint is a candidate, scope decides first.
    Capability& all = add_capability(
        w, 10, 1, {"a"}, CapabilityKind::Application,
        {at_scope(20, "https", Docker, kName), at_scope(21, "ftp", Vpn, kIp),
         at_scope(22, "http", LinkLocal, kName), at_scope(23, "http", Unknown, kIp)});
    EXPECT_EQ(chosen(w, all), 23u);

    // Only supported endpoints count once one is; a retracted observation supports nothing.
    support(w, 20, 100);
    support(w, 23, 101, false);
    EXPECT_EQ(chosen(w, all), 20u);

    // The host rule comes before the scheme rule; equal endpoints fall to the smaller id.
    Capability& lan =
        add_capability(w, 11, 1, {"b"}, CapabilityKind::Application,
                       {at_scope(31, "https", Lan, kIp), at_scope(32, "http", Lan, kName),
                        at_scope(30, "http", Lan, kName), at_scope(33, "https", Lan, kIp)});
    EXPECT_EQ(chosen(w, lan), 30u);
    // Removes 32 and 30. Both remaining endpoints are https over IP, so 31 wins on id.
    lan.endpoints.erase(lan.endpoints.begin() + 1, lan.endpoints.begin() + 3);
    EXPECT_EQ(chosen(w, lan), 31u);
    lan.endpoints.push_back(at_scope(40, "gopher", Lan, kIp));
    lan.endpoints.push_back(at_scope(41, "http", Lan, kIp));
    // https still ranks above the new http and gopher endpoints.
    EXPECT_EQ(chosen(w, lan), 31u);
    // Removes 31 and 33, leaving gopher (40) and http (41). http wins despite its larger id.
    lan.endpoints.erase(lan.endpoints.begin(), lan.endpoints.begin() + 2);
    EXPECT_EQ(chosen(w, lan), 41u);

    // A capability with no endpoints yields nullopt.
    EXPECT_EQ(chosen(w, add_capability(w, 12, 1, {"c"})), std::nullopt);
}

Observation manual(u128 id, std::vector<Attribute> extra, const char* pin = kLookupPin,
                   std::string source = "manual") {
    Observation o;
    o.id = ObservationId{id};
    o.source = std::move(source);
    o.payload.push_back(
        attr::Entry{pin, "NAS", "", "http", "10.0.0.5", std::uint16_t{8080}, std::nullopt});
    for (auto& a : extra) o.payload.push_back(std::move(a));
    o.first_seen_at = o.last_seen_at = Timestamp::from_seconds(50);
    return o;
}

TEST(Lookups, ManualObservationForPin) {
    World w;
    Observation retracted = manual(1, {});
    retracted.retracted_at = Timestamp::from_seconds(60);
    w.observations[ObservationId{1}] = retracted;
    w.observations[ObservationId{2}] = manual(2, {}, kOtherPin);
    w.observations[ObservationId{3}] = manual(3, {}, kLookupPin, "mdns");
    // A retracted observation, a different pin, and a non-manual source are all excluded.
    EXPECT_EQ(w.manual_observation_for_pin(kLookupPin), std::nullopt);
    Observation expired = manual(4, {});
    expired.expires_at = Timestamp::from_seconds(1);
    w.observations[ObservationId{4}] = expired;
    w.observations[ObservationId{5}] = manual(5, {});
    // Observation 4 is returned even though it has expired, ahead of 5, which carries the same
    // pin.
    EXPECT_EQ(w.manual_observation_for_pin(kLookupPin), ObservationId{4});
    EXPECT_EQ(w.manual_observation_for_pin(kOtherPin), ObservationId{2});
}

TEST(Lookups, PreviewManualMatch) {
    World w;
    // Entities: 1 is a device holding a MAC and the site nas.lan, 2 is a Site holding a MAC, 3
    // holds a UDN, 4 is a Site pin, 5 is a device pin, and 6 holds another MAC.
    add_entity(w, 1, 10, {mac("aa:bb:cc:dd:ee:01"), site("nas.lan")});
    add_entity(w, 2, 20, {mac("aa:bb:cc:dd:ee:02")}, EntityKind::Site);
    add_entity(w, 3, 30, {udn("u3")});
    add_entity(w, 4, 40, {pin("p4")}, EntityKind::Site);
    add_entity(w, 5, 50, {pin("p5")});
    add_entity(w, 6, 60, {mac("aa:bb:cc:dd:ee:06")});
    // host-key values are written as "<class>:<value>".
    const auto key = [](std::string value) { return attr::Extension{"host-key", value}; };
    using enum EntryErrorKind;
    struct Case {
        const char* name;
        Observation observation;
        std::optional<EntryErrorKind> refusal;
    };
    const auto entry = attr::Entry{kLookupPin, "x", "", "http", "h", std::nullopt, std::nullopt};
    const std::vector<Case> cases = {
        {"not manual", manual(9, {key("mac:aa:bb:cc:dd:ee:09")}, kLookupPin, "mdns"), NotManual},
        {"two entries", manual(9, {entry, key("mac:aa:bb:cc:dd:ee:09")}), NoEntry},
        {"no pin", manual(9, {key("mac:aa:bb:cc:dd:ee:09")}, "not-a-pin"), NoEntry},
        {"nothing to tie to", manual(9, {}), HostRequired},
        {"new device", manual(9, {key("mac:aa:bb:cc:dd:ee:09")}), std::nullopt},
        {"existing device", manual(9, {key("mac:aa:bb:cc:dd:ee:01")}), std::nullopt},
        {"device key of a site", manual(9, {key("mac:aa:bb:cc:dd:ee:02")}), MixedHost},
        {"lone site key on a device", manual(9, {attr::Extension{"site", "nas.lan"}}),
         std::nullopt},
        {"site key with a mac",
         manual(9, {attr::Extension{"site", "nas.lan"}, key("mac:aa:bb:cc:dd:ee:01")}), MixedHost},
        {"merge of devices",
         manual(9, {key("mac:aa:bb:cc:dd:ee:01"), key("udn:u3"), key("pin:p5")}), std::nullopt},
        {"merge of a device and a site",
         manual(9, {key("mac:aa:bb:cc:dd:ee:01"), key("udn:u3"), key("pin:p4")}), MixedHost},
        {"two devices' macs",
         manual(9, {key("mac:aa:bb:cc:dd:ee:01"), key("mac:aa:bb:cc:dd:ee:06")}), HostAmbiguous},
    };
    for (const auto& c : cases) {
        const auto result = w.preview_manual_match(c.observation);
        if (c.refusal) {
            ASSERT_FALSE(result.has_value()) << c.name;
            EXPECT_EQ(result.error().kind, *c.refusal) << c.name;
        } else {
            EXPECT_TRUE(result.has_value())
                << c.name << " " << entry_error_code(result.error().kind);
        }
    }
}

}  // namespace
}  // namespace karvo::core

namespace karvo::core {
namespace {

TEST(ManualEdit, OutcomesAndRevision) {
    using enum EntryErrorKind;
    const auto host_key = attr::Extension{"host-key", "mac:aa:bb:cc:dd:ee:01"};
    World w;
    std::vector<WorldChange> ignored;
    // The first manual entry is ingested with id 0, so its stored id is whatever the world
    // allocated, which is then recovered through the pin.
    w.ingest_observation(manual(0, {host_key}), ignored);
    const ObservationId first = *w.manual_observation_for_pin(kLookupPin);
    w.revision = 5;

    // Same fingerprint: nothing stored, no revision.
    auto same = w.edit_manual_observation(first, manual(0, {host_key}));
    ASSERT_TRUE(same.has_value());
    EXPECT_EQ(same->observation_id, first);
    EXPECT_TRUE(same->changes.empty());
    EXPECT_EQ(w.revision, 5u);

    Observation renamed = manual(0, {host_key});
    attribute_get<attr::Entry>(renamed.payload.front()).name = "Renamed";
    renamed.last_seen_at = Timestamp::from_seconds(70);
    // A real edit stores a new observation and retracts the old one at the new last_seen_at (70
    // s). It also raises the revision by one and makes the pin lookup return the new id.
    auto edited = w.edit_manual_observation(first, renamed);
    ASSERT_TRUE(edited.has_value());
    EXPECT_NE(edited->observation_id, first);
    EXPECT_EQ(edited->revision, 6u);
    EXPECT_EQ(w.revision, 6u);
    ASSERT_FALSE(edited->changes.empty());
    EXPECT_EQ(edited->changes.front(), WorldChange::observation_recorded(edited->observation_id));
    EXPECT_EQ(w.observations.at(first).retracted_at, Timestamp::from_seconds(70));
    EXPECT_EQ(w.manual_observation_for_pin(kLookupPin), edited->observation_id);

    const auto refusal = [&](ObservationId id, Observation next) {
        auto r = w.edit_manual_observation(id, std::move(next));
        return r ? std::optional<EntryError>() : std::optional<EntryError>(r.error());
    };
    // Editing the replaced observation is refused as Superseded, and the error names its
    // successor.
    EXPECT_EQ(refusal(first, manual(0, {host_key})),
              (EntryError{Superseded, edited->observation_id}));
    EXPECT_EQ(refusal(ObservationId{999}, manual(0, {host_key})), (EntryError{Missing, {}}));
    EXPECT_EQ(refusal(edited->observation_id, manual(0, {host_key}, kOtherPin)),
              (EntryError{PinMismatch, {}}));
    EXPECT_EQ(refusal(edited->observation_id, manual(0, {})), (EntryError{HostRequired, {}}));
    // None of the four refusals changed the revision.
    EXPECT_EQ(w.revision, 6u);

    // Once the successor is retracted as well, the refusal for the original no longer names a
    // successor.
    w.observations.at(edited->observation_id).retracted_at = Timestamp::from_seconds(80);
    EXPECT_EQ(refusal(first, manual(0, {host_key})), (EntryError{Superseded, {}}));
}

}  // namespace
}  // namespace karvo::core

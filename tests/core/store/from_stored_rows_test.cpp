/*
 * Tests from_stored_rows, which builds a World from StoredRows at a given load time and rebuilds
 * the state that is not stored. That state is the next id, identity-key ownership, entity order,
 * the index of live observations, the capability index, and entity aliases gathered through
 * support edges. The helpers make minimal rows, entities, endpoints and observations holding only
 * the fields each test needs. Every observation comes from the source "mdns", so index keys differ
 * only by fingerprint.
 */
#include "core/store/from_stored_rows.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>

#include "core/base/ip_addr.hpp"
#include "core/observe/fingerprint.hpp"
#include "core/world/world.hpp"

namespace karvo::core {
namespace {

// The load time; observation expiry and retraction are judged against it.
const Timestamp kStoredAt{1700000000, 0};

Entity stored_entity(unsigned id, std::vector<IdentityKey> keys = {}) {
    Entity e;
    e.id = EntityId(id);
    // The seconds are 1600000000 plus the id, so entity_order's expected values read as that sum;
    // the nanoseconds do not appear in them.
    e.created_at = Timestamp{1600000000 + id, 900000000};
    e.identity_keys = std::move(keys);
    return e;
}

StoredRows rows_with(u128 next_id, std::uint64_t revision = 0) {
    StoredRows rows;
    rows.next_id = next_id;
    rows.revision = revision;
    return rows;
}

Endpoint stored_endpoint(unsigned id) {
    Endpoint e;
    e.id = EndpointId(id);
    return e;
}

Observation stored_observation(unsigned id, std::vector<Attribute> payload,
                               std::optional<Timestamp> expires = std::nullopt) {
    Observation o;
    o.id = ObservationId(id);
    o.source = "mdns";
    o.payload = std::move(payload);
    o.expires_at = expires;
    return o;
}

TEST(FromStoredRows, NextIdStartsAtOneAndPassesEveryId) {
    // A stored next_id of 0 still loads as 1, while a larger one is kept.
    EXPECT_TRUE(from_stored_rows(rows_with(0), kStoredAt).next_id == 1);
    EXPECT_TRUE(from_stored_rows(rows_with(50), kStoredAt).next_id == 50);

    StoredRows rows = rows_with(5, 8);
    Capability c;
    c.id = CapabilityId(3);
    c.endpoints.push_back(stored_endpoint(9));
    rows.capabilities.emplace(c.id, c);
    rows.entities.emplace(EntityId(4), stored_entity(4));
    // The stored next_id of 5 is below the largest id in the rows, endpoint 9 inside capability 3,
    // so the load raises it to 10.
    World w = from_stored_rows(rows, kStoredAt);
    EXPECT_TRUE(w.next_id == 10);
    EXPECT_EQ(w.revision, 8u);
    // take_id hands out 10, the raised value.
    EXPECT_EQ(w.take_id(), 10);

    rows.observations.emplace(ObservationId(12), stored_observation(12, {}));
    // An observation id counts as well: 12 gives 13.
    EXPECT_TRUE(from_stored_rows(rows, kStoredAt).next_id == 13);
}

TEST(FromStoredRows, OnlyActiveEntitiesBindKeysAndTheLargerIdWins) {
    const IdentityKey mac{KeyClass::Mac, "aa"};
    const IdentityKey site{KeyClass::Site, "s"};
    StoredRows rows;
    Entity forgotten = stored_entity(5, {site});
    forgotten.forgotten = true;
    Entity absorbed = stored_entity(9, {{KeyClass::Pin, "p"}});
    absorbed.absorbed_by = EntityId(3);
    for (auto e : {stored_entity(3, {mac}), stored_entity(7, {mac, {KeyClass::Hostname, "h"}}),
                   forgotten, absorbed}) {
        rows.entities.emplace(e.id, e);
    }
    World w = from_stored_rows(rows, kStoredAt);

    // Both 3 and 7 hold the mac key, and 7, the larger id, owns it. Entity 3 still lists mac in
    // entity_keys, and the forgotten 5 and absorbed 9 bind nothing.
    EXPECT_EQ(w.key_owners, (std::map<IdentityKey, EntityId>{
                                {mac, EntityId(7)}, {{KeyClass::Hostname, "h"}, EntityId(7)}}));
    EXPECT_EQ(w.entity_keys.at(EntityId(3)), std::set<IdentityKey>{mac});
    EXPECT_EQ(w.entity_keys.at(EntityId(7)).size(), 2u);
    EXPECT_FALSE(w.entity_keys.contains(EntityId(5)));
    EXPECT_FALSE(w.entity_keys.contains(EntityId(9)));
    // Inactive entities keep their stored identity_keys; only the derived maps skip them.
    EXPECT_EQ(w.entities.at(EntityId(5)).identity_keys, std::vector<IdentityKey>{site});
    // Every entity, active or not, gets an order entry.
    EXPECT_EQ(w.entity_order, (std::map<EntityId, std::int64_t>{{EntityId(3), 1600000003},
                                                                {EntityId(5), 1600000005},
                                                                {EntityId(7), 1600000007},
                                                                {EntityId(9), 1600000009}}));
}

TEST(FromStoredRows, IndexesOnlyObservationsLiveAtTheLoad) {
    StoredRows rows;
    const std::vector<Attribute> a = {attr::Hostname{"a.local", HostnameSource::Mdns}};
    const std::vector<Attribute> b = {attr::Hostname{"b.local", HostnameSource::Mdns}};
    const std::vector<Attribute> c = {attr::Hostname{"c.local", HostnameSource::Mdns}};
    Observation retracted = stored_observation(4, c);
    retracted.retracted_at = kStoredAt;
    // Observation 1 never expires and 2 expires a second after the load, so both are live.
    // Observation 3 expires exactly at the load and 4 was retracted at it, so neither is. 1 and 2
    // share source and fingerprint, and the index keeps 2.
    for (auto o : {stored_observation(1, a), stored_observation(2, a, kStoredAt.plus_seconds(1)),
                   stored_observation(3, b, kStoredAt), retracted}) {
        rows.observations.emplace(o.id, o);
    }
    World w = from_stored_rows(rows, kStoredAt);
    using Index = std::map<std::pair<std::string, std::string>, ObservationId>;
    EXPECT_EQ(w.active_index, (Index{{{"mdns", observation_fingerprint(a)}, ObservationId(2)}}));
}

template <class Map>
bool same_entries(const Map& a, const Map& b) {
    return std::equal(a.begin(), a.end(), b.begin(), b.end());
}

TEST(FromStoredRows, IndexesEveryCapabilityAsItsWriteMarksWould) {
    StoredRows rows;
    auto add = [&](unsigned id, unsigned entity, std::vector<unsigned> endpoints,
                   std::vector<std::string> identities) {
        Capability c;
        c.id = CapabilityId(id);
        c.entity_id = EntityId(entity);
        for (unsigned e : endpoints) c.endpoints.push_back(stored_endpoint(e));
        c.identities = std::move(identities);
        rows.capabilities.emplace(c.id, c);
    };
    // Capabilities 10 and 13 share entity 2 and the "manual:a" identity, and 10 and 14 both hold
    // endpoint 12.
    add(10, 2, {11, 12}, {"manual:a", "http:x"});
    add(13, 2, {}, {"manual:a"});
    add(14, 5, {12}, {});  // holds an endpoint the smaller id holds too: the later one names it
    add(16, 1, {17}, {"manual:b"});
    World loaded = from_stored_rows(rows, kStoredAt);
    // Loading leaves no capability marked pending.
    EXPECT_FALSE(loaded.capabilities.has_pending());

    // A fresh World whose capabilities are all marked builds its index from the marks, and the
    // loaded index must equal it entry for entry.
    World marked;
    marked.capabilities = loaded.capabilities.items();  // every capability marked
    const CapabilityIndex& a = loaded.capability_index();
    const CapabilityIndex& b = marked.capability_index();
    EXPECT_TRUE(same_entries(a.owner_of, b.owner_of));
    EXPECT_TRUE(same_entries(a.owned, b.owned));
    EXPECT_TRUE(same_entries(a.manual_holders, b.manual_holders));
    EXPECT_TRUE(same_entries(a.manual_of, b.manual_of));
    EXPECT_TRUE(same_entries(a.endpoint_owner, b.endpoint_owner));
    EXPECT_TRUE(same_entries(a.endpoints_of, b.endpoints_of));
    // Endpoint 12 is named by 14, the later of its two holders.
    EXPECT_EQ(a.holder_of(EndpointId(12)), CapabilityId(14));
    EXPECT_EQ(a.owned_by(EntityId(2)),
              (std::set<CapabilityId>{CapabilityId(10), CapabilityId(13)}));
    // For "manual:a", held by both 10 and 13, the first holder is 10.
    EXPECT_EQ(a.first_manual_holder("manual:a"), CapabilityId(10));
}

TEST(FromStoredRows, AliasesFollowTheFirstEdgeThatLeadsToAnEntity) {
    StoredRows rows;
    for (unsigned id : {1u, 2u}) rows.entities.emplace(EntityId(id), stored_entity(id));
    Capability cap;
    cap.id = CapabilityId(20);
    cap.entity_id = EntityId(2);
    cap.endpoints.push_back(stored_endpoint(21));
    rows.capabilities.emplace(cap.id, cap);
    const IpAddr ip = *parse_ip_addr("10.0.0.1");
    // Observation 10 reaches entity 2 through endpoint 21 of capability 20. Observation 11 passes
    // the unknown capability 99 and reaches entity 1 through its locator. Observations 12 and 13
    // lead to no stored entity, so "lost" and "far" go nowhere. Observation 14 supports entity 2
    // with "nas", which it already has.
    for (auto o : {
             stored_observation(10, {attr::UserAlias{"nas"}, attr::UserAlias{"box"}}),
             stored_observation(11, {attr::UserAlias{"nas"}}),
             stored_observation(12, {attr::UserAlias{"lost"}}),
             stored_observation(13, {attr::UserAlias{"far"}}),
             stored_observation(14, {attr::UserAlias{"nas"}}),
         }) {
        rows.observations.emplace(o.id, o);
    }
    rows.support = {
        {EndpointId(21), ObservationId(10)},
        // a capability that is gone is passed over for the locator after it
        {CapabilityId(99), ObservationId(11)},
        {LocatorSubject{EntityId(1), ip}, ObservationId(11)},
        {EndpointId(77), ObservationId(12)},
        // an entity that is not stored takes no alias
        {EntityId(8), ObservationId(13)},
        {EntityId(2), ObservationId(14)},
    };
    World w = from_stored_rows(rows, kStoredAt);
    // Aliases keep first-seen order without repeats.
    EXPECT_EQ(w.entities.at(EntityId(2)).aliases, (std::vector<std::string>{"nas", "box"}));
    EXPECT_EQ(w.entities.at(EntityId(1)).aliases, std::vector<std::string>{"nas"});
}

}  // namespace
}  // namespace karvo::core

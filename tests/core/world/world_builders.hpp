/*
 * Builders for hand-made test worlds. PrintTo makes gtest print ids as "#" plus their text. Short
 * constructors build an identity key of each class. add_entity and add_capability write rows
 * straight into a World's maps, filling the derived key indexes and endpoint back-references, and
 * return a reference to the stored row so a test can edit it further.
 */
#pragma once

#include <cstdint>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "core/base/ids.hpp"
#include "core/base/ip_addr.hpp"
#include "core/world/world.hpp"

// Small builders for hand-made worlds.

namespace karvo::core {
// Declared in karvo::core, next to Id, so gtest's argument-dependent lookup finds it when printing
// a failed id comparison.
template <class Tag>
void PrintTo(Id<Tag> id, std::ostream* os) {
    *os << "#" << id_text(id);
}
}  // namespace karvo::core

namespace karvo::core::test {

inline IdentityKey mac(std::string v) {
    return {KeyClass::Mac, std::move(v)};
}
inline IdentityKey udn(std::string v) {
    return {KeyClass::Udn, std::move(v)};
}
inline IdentityKey pin(std::string v) {
    return {KeyClass::Pin, std::move(v)};
}
inline IdentityKey site(std::string v) {
    return {KeyClass::Site, std::move(v)};
}
inline IdentityKey host(std::string v) {
    return {KeyClass::Hostname, std::move(v)};
}
inline IdentityKey addr(std::string v) {
    return {KeyClass::Address, std::move(v)};
}

// Dereferences the parse result unchecked, so it is only for valid address literals.
inline IpAddr ip(std::string_view text) {
    return *parse_ip_addr(text);
}

// The second most hand-made observations are seen at, and a day in seconds.
inline constexpr std::int64_t kT = 1'700'000'000;
inline constexpr std::int64_t kDay = 86400;

inline Timestamp at(std::int64_t s) {
    return Timestamp::from_seconds(s);
}

// Adds an entity created at `second` (also its entity_order) and binds its keys.
inline Entity& add_entity(World& w, u128 id, std::int64_t second = 0,
                          std::vector<IdentityKey> keys = {},
                          EntityKind kind = EntityKind::Device) {
    // Keys go through bind_identity_key, so key_owners and entity_keys are filled as well. A key
    // already owned by another entity is not taken.
    Entity e;
    e.id = EntityId{id};
    e.kind = kind;
    e.created_at = Timestamp::from_seconds(second);
    w.entities[e.id] = e;
    // The order value is the creation second itself, so entities made at the same second tie.
    w.entity_order[e.id] = second;
    for (auto& k : keys) w.bind_identity_key(e.id, std::move(k));
    // Returns the stored row rather than `e`, because binding keys has changed the stored copy's
    // identity_keys.
    return w.entities[e.id];
}

inline Endpoint endpoint(u128 id, std::string scheme, std::string host = "10.0.0.5",
                         std::optional<std::uint16_t> port = std::nullopt,
                         std::optional<std::string> path = std::nullopt) {
    Endpoint e;
    e.id = EndpointId{id};
    e.scheme = std::move(scheme);
    e.host = std::move(host);
    e.port = port;
    e.path = std::move(path);
    return e;
}

inline Capability& add_capability(World& w, u128 id, u128 entity,
                                  std::vector<std::string> identities,
                                  CapabilityKind kind = CapabilityKind::Application,
                                  std::vector<Endpoint> endpoints = {}) {
    Capability c;
    c.id = CapabilityId{id};
    c.entity_id = EntityId{entity};
    // The first identity becomes the natural key. An empty list leaves the natural key empty.
    c.natural_key = identities.empty() ? std::string() : identities.front();
    c.identities = std::move(identities);
    c.kind = kind;
    // Stamps each endpoint with its capability's id before the endpoints are moved in.
    for (auto& e : endpoints) e.capability_id = c.id;
    c.endpoints = std::move(endpoints);
    w.capabilities[c.id] = c;
    return w.capabilities[c.id];
}

}  // namespace karvo::core::test

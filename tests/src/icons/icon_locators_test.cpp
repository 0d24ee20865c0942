/*
 * Checks how icon locators are built and resolved. entity_icon_locator picks one identity key of
 * an entity, and capability_icon_locator joins it to a capability's natural key. live_entity_of
 * follows absorbed_by links to the surviving entity, and find_icon_capability finds a capability
 * first by id and then by locator. Each test builds a small core::World by hand.
 */
#include "src/icons/icon_locators.hpp"

#include <gtest/gtest.h>

namespace karvo {
namespace {

using core::CapabilityId;
using core::EntityId;
using core::KeyClass;

// Returns an entity with only its id and identity keys set.
core::Entity keyed_entity(core::u128 id, std::vector<core::IdentityKey> keys = {}) {
    core::Entity e;
    e.id = EntityId{id};
    e.identity_keys = std::move(keys);
    return e;
}

core::Capability capability(core::u128 id, core::u128 entity_id, std::string natural_key,
                            std::vector<std::string> identities = {}) {
    core::Capability c;
    c.id = CapabilityId{id};
    c.entity_id = EntityId{entity_id};
    c.natural_key = std::move(natural_key);
    c.identities = std::move(identities);
    return c;
}

TEST(IconLocators, EntityLocatorTakesTheBestKey) {
    struct Case {
        std::vector<core::IdentityKey> keys;
        std::string locator;
    };
    // Pin ranks above site, site above mac, and mac above hostname. Of two udn keys uuid-a wins
    // even though uuid-b comes first, and an address key alone, like no keys at all, falls back to
    // the entity id.
    const std::vector<Case> cases = {
        {{{KeyClass::Mac, "aa:bb:cc:dd:ee:ff"}, {KeyClass::Hostname, "nas.lan"}},
         "mac:aa:bb:cc:dd:ee:ff"},
        {{{KeyClass::Pin, "p1"}, {KeyClass::Site, "example.org"}}, "pin:p1"},
        {{{KeyClass::Site, "a.org"}, {KeyClass::Mac, "aa:bb:cc:dd:ee:ff"}}, "site:a.org"},
        {{{KeyClass::Udn, "uuid-b"}, {KeyClass::Udn, "uuid-a"}}, "udn:uuid-a"},
        {{{KeyClass::Address, "10.0.0.1"}}, "entity:7"},
        {{}, "entity:7"},
    };
    for (const auto& c : cases) EXPECT_EQ(entity_icon_locator(keyed_entity(7, c.keys)), c.locator);
}

TEST(IconLocators, CapabilityLocator) {
    core::World world;
    world.entities[EntityId{1}] = keyed_entity(1, {{KeyClass::Mac, "aa:bb:cc:dd:ee:ff"}});
    // The locator is the entity's locator, a hash sign, then the natural key.
    EXPECT_EQ(capability_icon_locator(world, capability(5, 1, "http:80")),
              "mac:aa:bb:cc:dd:ee:ff#http:80");
    // An identity starting with manual: replaces the whole locator; the plain identity x before it
    // is passed over.
    EXPECT_EQ(capability_icon_locator(world, capability(5, 1, "http:80", {"x", "manual:p9"})),
              "manual:p9");
    // Entity 3 is absent from the world, yet the locator is still built from its id.
    EXPECT_EQ(capability_icon_locator(world, capability(5, 3, "ssh:22")), "entity:3#ssh:22");
}

TEST(IconLocators, LiveEntityFollowsAtMostFifteenLinks) {
    core::World world;
    for (core::u128 id = 1; id <= 17; ++id) {
        auto e = keyed_entity(id);
        // Entity 17 ends the chain, and each lower id is absorbed by the next one.
        if (id < 17) e.absorbed_by = EntityId{id + 1};
        world.entities[e.id] = e;
    }
    // From 2: fifteen links to 17. From 1: sixteen links, one too many.
    ASSERT_NE(live_entity_of(world, EntityId{2}), nullptr);
    EXPECT_EQ(live_entity_of(world, EntityId{2})->id, EntityId{17});
    EXPECT_EQ(live_entity_of(world, EntityId{1}), nullptr);
    // A forgotten entity anywhere on the chain, here 10 on the way from 5, ends the walk with
    // nullptr, and so does an id with no entity.
    world.entities[EntityId{10}].forgotten = true;
    EXPECT_EQ(live_entity_of(world, EntityId{5}), nullptr);
    EXPECT_EQ(live_entity_of(world, EntityId{99}), nullptr);
}

TEST(IconLocators, FindCapabilityByIdThenLocator) {
    core::World world;
    world.entities[EntityId{1}] = keyed_entity(1, {{KeyClass::Mac, "aa:bb:cc:dd:ee:ff"}});
    world.entities[EntityId{2}] = keyed_entity(2);
    world.entities[EntityId{2}].absorbed_by = EntityId{1};
    world.capabilities[CapabilityId{10}] = capability(10, 1, "http:80");
    world.capabilities[CapabilityId{11}] = capability(11, 1, "ssh:22", {"manual:p1"});
    world.capabilities[CapabilityId{12}] = capability(12, 2, "ftp:21");

    const auto found = [&](std::optional<core::u128> id, std::string_view locator) {
        std::optional<CapabilityId> cid;
        if (id) cid = CapabilityId{*id};
        const core::Capability* c = find_icon_capability(world, cid, locator);
        return c ? std::optional<core::u128>(c->id.value) : std::nullopt;
    };
    // An existing id wins without any locator, but only while its entity is live. Capability 12
    // belongs to the absorbed entity 2, and the empty locator offers no fallback.
    EXPECT_EQ(found(10, ""), 10u);
    EXPECT_EQ(found(12, ""), std::nullopt);  // its entity was absorbed
    // An id that matches no capability falls back to the locator.
    EXPECT_EQ(found(99, "mac:aa:bb:cc:dd:ee:ff#http:80"), 10u);
    EXPECT_EQ(found(std::nullopt, "manual:p1"), 11u);
    // A manual: identity matches both alone and after an entity prefix, and a plus before the
    // entity id is accepted. An absorbed entity id resolves to its survivor's capability with that
    // natural key.
    EXPECT_EQ(found(std::nullopt, "entity:1#manual:p1"), 11u);
    EXPECT_EQ(found(std::nullopt, "entity:+1#http:80"), 10u);
    EXPECT_EQ(found(std::nullopt, "entity:2#http:80"), 10u);  // the survivor's
    // These locators are refused: a signed or empty entity id, a locator with no natural key, a
    // kind with no value, a udn that no entity holds, and an empty manual identity.
    for (std::string_view bad : {"entity:-1#http:80", "entity:#http:80", "entity:1", "mac#http:80",
                                 "udn:x#http:80", "manual:"}) {
        EXPECT_EQ(found(std::nullopt, bad), std::nullopt) << bad;
    }
}

}  // namespace
}  // namespace karvo

/*
 * Tests match_identity, which turns a sorted list of observed keys into one decision: NoKeys,
 * Create, Attach, Merge or Ambiguous, with any hostname collision or strong-key conflict recorded.
 * It also tests the helpers strong_keys_conflict, key_strength and key_owner. Indexes builds a
 * world by chaining own, separate and created calls, and match runs the matcher over its four
 * indexes. record and its two wrappers build the expected AmbiguityRecord for a key, a reason and
 * an entity list.
 */
#include "core/identity/match_identity.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/identity/key_strength.hpp"
#include "tests/core/world/world_builders.hpp"

using namespace karvo::core;
using namespace karvo::core::test;

namespace {

const EntityId kMatchA{1}, kMatchB{2}, kMatchC{3}, kMatchH{4};

// The identity indexes of a hand-built world.
struct Indexes {
    KeyOwners owners;
    EntityKeys keys;
    Separations separations;
    EntityOrder order;

    // A later own of the same key takes over the owners entry, while earlier entities keep the key
    // in their own sets. The StrongKeysConflict world relies on this.
    Indexes& own(EntityId e, std::vector<IdentityKey> ks) {
        for (auto& k : ks) {
            owners[k] = e;
            keys[e].insert(k);
        }
        return *this;
    }
    // The pair is stored in the order given.
    Indexes& separate(EntityId a, EntityId b) {
        separations.insert({a, b});
        return *this;
    }
    // Records a creation second, which decides which entity survives a merge.
    Indexes& created(EntityId e, std::int64_t second) {
        order[e] = second;
        return *this;
    }
    IdentityMatch match(std::vector<IdentityKey> ks) const {
        return match_identity(owners, keys, separations, order, ks);
    }
};

AmbiguityRecord record(IdentityKey k, AmbiguityReason r, std::vector<EntityId> ids) {
    return AmbiguityRecord{k.key_class, k.value, std::move(ids), r};
}
AmbiguityRecord collision(IdentityKey k, std::vector<EntityId> ids) {
    return record(std::move(k), AmbiguityReason::HostnameCollision, std::move(ids));
}
AmbiguityRecord conflict(IdentityKey k, std::vector<EntityId> ids) {
    return record(std::move(k), AmbiguityReason::ConflictingStrongKeys, std::move(ids));
}

struct MatchCase {
    std::string name;
    Indexes world;
    std::vector<IdentityKey> keys;  // sorted as fact derivation gives them
    IdentityMatch want;
};

}  // namespace

// Address keys never identify anything, so a list holding only them gives NoKeys. With nothing
// owned, a list of only hostnames creates an entity with just the first one, but a strong key
// takes every hostname along. A hostname owned by another entity yields a HostnameCollision that
// lists that owner first. An owner holding a strong key keeps its hostname, so the new entity gets
// a HostnameClaim instead of the name.
TEST(MatchIdentity, Answers) {
    const Indexes none;
    const Indexes host_only_h = Indexes{}.own(kMatchH, {host("nas"), addr("10.0.0.9")});
    const Indexes host_with_udn_h = Indexes{}.own(kMatchH, {udn("u1"), host("nas")});
    const Indexes a_and_b = Indexes{}.own(kMatchA, {mac("m1")}).own(kMatchB, {udn("u1")});
    // In a merge, the oldest entity survives. A tie, or no order at all, goes to the owner of the
    // earliest key, and an entity with no order counts as youngest. The absorbed entities are
    // listed in key order. A separated pair, even one among three, blocks the merge: the entity
    // owning the first key attaches with no keys and a conflict record lists every owner. A
    // stronger later key, site here, moves the attachment to its owner, while equal strength stops
    // the walk with Ambiguous.
    const std::vector<MatchCase> cases = {
        {"no keys", none, {}, NoKeys{}},
        {"only address keys", none, {addr("10.0.0.1"), addr("::1")}, NoKeys{}},
        {"only the first unowned hostname",
         none,
         {host("alpha"), host("beta")},
         Create{{host("alpha")}, std::nullopt}},
        {"hostname owned",
         Indexes{}.own(kMatchC, {host("alpha")}),
         {host("alpha"), host("beta")},
         Attach{kMatchC, {host("alpha")}, std::nullopt}},
        {"mac of A, hostname of B",
         Indexes{}.own(kMatchA, {mac("m1")}).own(kMatchB, {host("nas")}),
         {mac("m1"), host("nas")},
         Attach{kMatchA, {mac("m1")}, collision(host("nas"), {kMatchB, kMatchA})}},
        {"mac and hostname of A",
         Indexes{}.own(kMatchA, {mac("m1"), host("nas")}),
         {mac("m1"), host("nas"), host("other"), addr("10.0.0.1")},
         Attach{kMatchA, {mac("m1"), host("nas")}, std::nullopt}},
        {"mac of A, hostname unowned",
         Indexes{}.own(kMatchA, {mac("m1")}),
         {mac("m1"), udn("u9"), host("nas")},
         Attach{kMatchA, {mac("m1"), udn("u9"), host("nas")}, std::nullopt}},
        {"all unowned",
         none,
         {mac("m1"), host("a"), addr("10.0.0.1"), host("b")},
         Create{{mac("m1"), host("a"), host("b")}, std::nullopt}},
        {"host-name-only owner adopts strong keys",
         host_only_h,
         {mac("m1"), host("nas"), addr("10.0.0.9"), host("zz")},
         Attach{kMatchH, {mac("m1"), host("nas"), host("zz")}, std::nullopt}},
        {"owner with strong keys keeps its host name",
         host_with_udn_h,
         {mac("m1"), host("nas"), host("zz")},
         Create{{mac("m1")}, HostnameClaim{host("nas"), kMatchH}}},
        {"merge: older survives",
         Indexes(a_and_b).created(kMatchA, 10).created(kMatchB, 5),
         {mac("m1"), udn("u1"), host("nas")},
         Merge{{kMatchA}, {mac("m1"), udn("u1"), host("nas")}, kMatchB}},
        {"merge: tie goes to the first owner",
         Indexes(a_and_b).created(kMatchA, 5).created(kMatchB, 5),
         {mac("m1"), udn("u1")},
         Merge{{kMatchB}, {mac("m1"), udn("u1")}, kMatchA}},
        {"merge: no order at all",
         a_and_b,
         {mac("m1"), udn("u1")},
         Merge{{kMatchB}, {mac("m1"), udn("u1")}, kMatchA}},
        {"merge: a missing order counts as youngest",
         Indexes(a_and_b).created(kMatchB, 99),
         {mac("m1"), udn("u1"), addr("10.0.0.1")},
         Merge{{kMatchA}, {mac("m1"), udn("u1")}, kMatchB}},
        {"merge of three, absorbed in key order",
         Indexes{}
             .own(kMatchA, {pin("p")})
             .own(kMatchB, {mac("m1")})
             .own(kMatchC, {udn("u1")})
             .created(kMatchC, 1),
         {pin("p"), mac("m1"), udn("u1")},
         Merge{{kMatchA, kMatchB}, {pin("p"), mac("m1"), udn("u1")}, kMatchC}},
        {"conflicting macs: the pin wins",
         Indexes{}.own(kMatchA, {pin("p"), mac("m1")}).own(kMatchB, {mac("m2")}),
         {pin("p"), mac("m2")},
         Attach{kMatchA, {}, conflict(pin("p"), {kMatchA, kMatchB})}},
        {"separated macs",
         Indexes{}.own(kMatchA, {mac("m1")}).own(kMatchB, {mac("m2")}).separate(kMatchA, kMatchB),
         {mac("m1"), mac("m2")},
         Ambiguous{conflict(mac("m1"), {kMatchA, kMatchB})}},
        {"a tie ends the walk before a stronger key",
         Indexes{}
             .own(kMatchA, {mac("m1")})
             .own(kMatchB, {udn("u1")})
             .own(kMatchC, {site("s")})
             .separate(kMatchA, kMatchB)
             .separate(kMatchA, kMatchC)
             .separate(kMatchB, kMatchC),
         {mac("m1"), udn("u1"), site("s")},
         Ambiguous{conflict(mac("m1"), {kMatchA, kMatchB, kMatchC})}},
        {"a stronger key later replaces",
         Indexes{}
             .own(kMatchA, {mac("m1"), udn("u0")})
             .own(kMatchB, {site("s")})
             .separate(kMatchA, kMatchB),
         {mac("m1"), udn("u0"), site("s")},
         Attach{kMatchB, {}, conflict(mac("m1"), {kMatchA, kMatchB})}},
        {"one separated pair blocks the whole merge",
         Indexes{}
             .own(kMatchA, {pin("p")})
             .own(kMatchB, {mac("m1")})
             .own(kMatchC, {udn("u1")})
             .separate(kMatchB, kMatchC),
         {pin("p"), mac("m1"), udn("u1")},
         Attach{kMatchA, {}, conflict(pin("p"), {kMatchA, kMatchB, kMatchC})}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.world.match(c.keys), c.want) << c.name;
    }
}

// A conflict needs both entities to hold strong keys of one class with different values: B's extra
// m2 conflicts with A's m1, in either argument order. A shared MAC, classes held by one side only,
// or an unknown entity give none. key_owner looks up class and value together, so "m2" as a UDN is
// unowned.
TEST(MatchIdentity, StrongKeysConflict) {
    const Indexes w = Indexes{}
                          .own(kMatchA, {mac("m1"), host("a")})
                          .own(kMatchB, {mac("m1"), mac("m2")})
                          .own(kMatchC, {udn("u1"), host("c")})
                          .own(kMatchH, {mac("m1"), host("h"), addr("10.0.0.1")});
    EXPECT_TRUE(strong_keys_conflict(w.keys, kMatchA, kMatchB));
    EXPECT_TRUE(strong_keys_conflict(w.keys, kMatchB, kMatchA));
    EXPECT_FALSE(strong_keys_conflict(w.keys, kMatchA, kMatchC));  // classes only one side holds
    EXPECT_FALSE(strong_keys_conflict(w.keys, kMatchA, kMatchH));  // weak keys never conflict
    EXPECT_FALSE(strong_keys_conflict(w.keys, kMatchA, EntityId{77}));

    EXPECT_EQ(key_strength(KeyClass::Site), 0);
    EXPECT_EQ(key_strength(KeyClass::Udn), 1);
    EXPECT_EQ(key_owner(w.owners, mac("m2")), kMatchB);
    EXPECT_EQ(key_owner(w.owners, {KeyClass::Udn, "m2"}), std::nullopt);
}

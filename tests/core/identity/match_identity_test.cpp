#include "core/identity/match_identity.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/identity/key_strength.hpp"
#include "tests/core/world/world_builders.hpp"

using namespace karvo::core;
using namespace karvo::core::test;

namespace {

const EntityId A{1}, B{2}, C{3}, H{4};

// The identity indexes of a hand-built world.
struct Indexes {
    KeyOwners owners;
    EntityKeys keys;
    Separations separations;
    EntityOrder order;

    Indexes& own(EntityId e, std::vector<IdentityKey> ks) {
        for (auto& k : ks) {
            owners[k] = e;
            keys[e].insert(k);
        }
        return *this;
    }
    Indexes& separate(EntityId a, EntityId b) {
        separations.insert({a, b});
        return *this;
    }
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

struct Case {
    std::string name;
    Indexes world;
    std::vector<IdentityKey> keys;  // sorted as fact derivation gives them
    IdentityMatch want;
};

}  // namespace

TEST(MatchIdentity, Answers) {
    const Indexes none;
    const Indexes host_only_h = Indexes{}.own(H, {host("nas"), addr("10.0.0.9")});
    const Indexes host_with_udn_h = Indexes{}.own(H, {udn("u1"), host("nas")});
    const Indexes a_and_b = Indexes{}.own(A, {mac("m1")}).own(B, {udn("u1")});
    const std::vector<Case> cases = {
        {"no keys", none, {}, NoKeys{}},
        {"only address keys", none, {addr("10.0.0.1"), addr("::1")}, NoKeys{}},
        {"only the first unowned hostname",
         none,
         {host("alpha"), host("beta")},
         Create{{host("alpha")}, std::nullopt}},
        {"hostname owned",
         Indexes{}.own(C, {host("alpha")}),
         {host("alpha"), host("beta")},
         Attach{C, {host("alpha")}, std::nullopt}},
        {"mac of A, hostname of B",
         Indexes{}.own(A, {mac("m1")}).own(B, {host("nas")}),
         {mac("m1"), host("nas")},
         Attach{A, {mac("m1")}, collision(host("nas"), {B, A})}},
        {"mac and hostname of A",
         Indexes{}.own(A, {mac("m1"), host("nas")}),
         {mac("m1"), host("nas"), host("other"), addr("10.0.0.1")},
         Attach{A, {mac("m1"), host("nas")}, std::nullopt}},
        {"mac of A, hostname unowned",
         Indexes{}.own(A, {mac("m1")}),
         {mac("m1"), udn("u9"), host("nas")},
         Attach{A, {mac("m1"), udn("u9"), host("nas")}, std::nullopt}},
        {"all unowned",
         none,
         {mac("m1"), host("a"), addr("10.0.0.1"), host("b")},
         Create{{mac("m1"), host("a"), host("b")}, std::nullopt}},
        {"host-name-only owner adopts strong keys",
         host_only_h,
         {mac("m1"), host("nas"), addr("10.0.0.9"), host("zz")},
         Attach{H, {mac("m1"), host("nas"), host("zz")}, std::nullopt}},
        {"owner with strong keys keeps its host name",
         host_with_udn_h,
         {mac("m1"), host("nas"), host("zz")},
         Create{{mac("m1")}, HostnameClaim{host("nas"), H}}},
        {"merge: older survives",
         Indexes(a_and_b).created(A, 10).created(B, 5),
         {mac("m1"), udn("u1"), host("nas")},
         Merge{{A}, {mac("m1"), udn("u1"), host("nas")}, B}},
        {"merge: tie goes to the first owner",
         Indexes(a_and_b).created(A, 5).created(B, 5),
         {mac("m1"), udn("u1")},
         Merge{{B}, {mac("m1"), udn("u1")}, A}},
        {"merge: no order at all",
         a_and_b,
         {mac("m1"), udn("u1")},
         Merge{{B}, {mac("m1"), udn("u1")}, A}},
        {"merge: a missing order counts as youngest",
         Indexes(a_and_b).created(B, 99),
         {mac("m1"), udn("u1"), addr("10.0.0.1")},
         Merge{{A}, {mac("m1"), udn("u1")}, B}},
        {"merge of three, absorbed in key order",
         Indexes{}.own(A, {pin("p")}).own(B, {mac("m1")}).own(C, {udn("u1")}).created(C, 1),
         {pin("p"), mac("m1"), udn("u1")},
         Merge{{A, B}, {pin("p"), mac("m1"), udn("u1")}, C}},
        {"conflicting macs: the pin wins",
         Indexes{}.own(A, {pin("p"), mac("m1")}).own(B, {mac("m2")}),
         {pin("p"), mac("m2")},
         Attach{A, {}, conflict(pin("p"), {A, B})}},
        {"separated macs",
         Indexes{}.own(A, {mac("m1")}).own(B, {mac("m2")}).separate(A, B),
         {mac("m1"), mac("m2")},
         Ambiguous{conflict(mac("m1"), {A, B})}},
        {"a tie ends the walk before a stronger key",
         Indexes{}
             .own(A, {mac("m1")})
             .own(B, {udn("u1")})
             .own(C, {site("s")})
             .separate(A, B)
             .separate(A, C)
             .separate(B, C),
         {mac("m1"), udn("u1"), site("s")},
         Ambiguous{conflict(mac("m1"), {A, B, C})}},
        {"a stronger key later replaces",
         Indexes{}.own(A, {mac("m1"), udn("u0")}).own(B, {site("s")}).separate(A, B),
         {mac("m1"), udn("u0"), site("s")},
         Attach{B, {}, conflict(mac("m1"), {A, B})}},
        {"one separated pair blocks the whole merge",
         Indexes{}.own(A, {pin("p")}).own(B, {mac("m1")}).own(C, {udn("u1")}).separate(B, C),
         {pin("p"), mac("m1"), udn("u1")},
         Attach{A, {}, conflict(pin("p"), {A, B, C})}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.world.match(c.keys), c.want) << c.name;
    }
}

TEST(MatchIdentity, StrongKeysConflict) {
    const Indexes w = Indexes{}
                          .own(A, {mac("m1"), host("a")})
                          .own(B, {mac("m1"), mac("m2")})
                          .own(C, {udn("u1"), host("c")})
                          .own(H, {mac("m1"), host("h"), addr("10.0.0.1")});
    EXPECT_TRUE(strong_keys_conflict(w.keys, A, B));
    EXPECT_TRUE(strong_keys_conflict(w.keys, B, A));
    EXPECT_FALSE(strong_keys_conflict(w.keys, A, C));  // classes only one side holds
    EXPECT_FALSE(strong_keys_conflict(w.keys, A, H));  // weak keys never conflict
    EXPECT_FALSE(strong_keys_conflict(w.keys, A, EntityId{77}));

    EXPECT_EQ(key_strength(KeyClass::Site), 0);
    EXPECT_EQ(key_strength(KeyClass::Udn), 1);
    EXPECT_EQ(key_owner(w.owners, mac("m2")), B);
    EXPECT_EQ(key_owner(w.owners, {KeyClass::Udn, "m2"}), std::nullopt);
}

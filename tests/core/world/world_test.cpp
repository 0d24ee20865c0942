/*
 * Tests the World model's basic rules: id allocation and deep copies, the ordering of support
 * edges, separation pairs, event and enum texts, identity-key binding, ambiguity recording and the
 * identity signature. Key binding is checked for its rule that a key never leaves its owner and
 * that rebinding a held key marks no row as touched. Ambiguity recording is checked to add only
 * records whose key, reason and entity set are new.
 */
#include "core/world/world.hpp"

#include <gtest/gtest.h>

#include <vector>

#include "core/world/identity_signature.hpp"
#include "tests/core/world/world_builders.hpp"

using namespace karvo::core;

namespace {

using karvo::core::test::ip;

const EntityId A{1}, B{2}, C{3};

// An entity with only its id set, enough for the binding and signature tests.
Entity entity(EntityId id) {
    Entity e;
    e.id = id;
    return e;
}

}  // namespace

TEST(WorldModel, EmptyWorldAndCopies) {
    World w;
    EXPECT_EQ(w.revision, 0u);
    // An empty world hands out ids from 1 upward.
    EXPECT_EQ(w.take_id(), 1u);
    EXPECT_EQ(w.take_id(), 2u);

    w.entities[A] = entity(A);
    w.bind_identity_key(A, {KeyClass::Mac, "aa"});
    // The copy is independent: edits and key bindings on it leave the original's row and
    // key_owners unchanged.
    World copy = w;
    copy.entities[A].display_name = "changed";
    copy.bind_identity_key(A, {KeyClass::Pin, "p"});
    EXPECT_EQ(w.entities[A].display_name, "");
    EXPECT_EQ(w.entities[A].identity_keys.size(), 1u);
    EXPECT_EQ(w.key_owners.size(), 1u);
    EXPECT_EQ(copy.entities[A].identity_keys.size(), 2u);
}

TEST(WorldModel, SupportOrderSeparationsAndTexts) {
    std::set<SupportEdge> support = {
        {LocatorSubject{A, ip("::1")}, ObservationId{5}},
        {LocatorSubject{A, ip("10.0.0.9")}, ObservationId{5}},
        {EndpointId{1}, ObservationId{5}},
        {CapabilityId{9}, ObservationId{5}},
        {EntityId{7}, ObservationId{5}},
        {EntityId{1}, ObservationId{6}},
        {EntityId{99}, ObservationId{4}},
    };
    std::vector<std::string> order;
    for (const auto& e : support)
        order.push_back(std::string(subject_kind_text(e.subject)) + "@" + id_text(e.observation));
    // Edges order first by observation id (4, 5, 6), then by subject kind: entity, capability,
    // endpoint, locator.
    EXPECT_EQ(order, (std::vector<std::string>{"entity@4", "entity@5", "capability@5", "endpoint@5",
                                               "locator@5", "locator@5", "entity@6"}));
    // For one entity, the IPv4 locator comes before the IPv6 one.
    auto it = std::next(support.begin(), 4);
    EXPECT_EQ(std::get<LocatorSubject>(it->subject).ip, ip("10.0.0.9"));

    // A separation pair is stored low id first. A pair of an entity with itself yields no pair.
    EXPECT_EQ(separation_pair(C, A), std::pair(A, C));
    EXPECT_EQ(separation_pair(A, C), std::pair(A, C));
    EXPECT_FALSE(separation_pair(B, B));

    EXPECT_EQ(event_name(WorldChangeKind::EntityUpserted), "entity.upsert");
    EXPECT_EQ(event_name(WorldChangeKind::ObservationRecorded), "observation.recorded");
    EXPECT_EQ(WorldChange::entity_merged(B, A).absorbed_by, A);
    EXPECT_EQ(decision_kind_text(Decision{{}, Separate{A, B}}), "separate");
    EXPECT_EQ(stored_text(EndpointLocator::Ip), "ip");
}

TEST(KeyBinding, NeverTakesAKeyFromItsOwner) {
    World w;
    w.entities[A] = entity(A);
    w.entities[B] = entity(B);
    const IdentityKey mac{KeyClass::Mac, "aa:bb"};

    w.bind_identity_key(A, mac);
    w.bind_identity_key(A, {KeyClass::Pin, "p"});
    w.bind_identity_key(A, mac);  // already held: no second copy
    // Keys are kept in class order, so Pin precedes the Mac key that was bound first.
    EXPECT_EQ(w.entities[A].identity_keys, (std::vector<IdentityKey>{{KeyClass::Pin, "p"}, mac}));
    EXPECT_EQ(w.entity_keys[A].size(), 2u);

    // B asks for A's key, and A keeps it. B gets no key and no entity_keys entry.
    w.bind_identity_key(B, mac);  // owned by A: nothing changes anywhere
    EXPECT_EQ(w.key_owners.at(mac), A);
    EXPECT_TRUE(w.entities[B].identity_keys.empty());
    EXPECT_FALSE(w.entity_keys.contains(B));

    // An id without an entity still gets the ownership and the reverse set.
    w.bind_identity_key(C, {KeyClass::Udn, "u"});
    EXPECT_EQ(w.key_owners.at({KeyClass::Udn, "u"}), C);
    EXPECT_EQ(w.entity_keys.at(C).size(), 1u);
    EXPECT_FALSE(w.entities.contains(C));
}

// The presence pass binds every address key it looks at again: a key already held must not
// mark the entity as written, or the pass would look at it again after every command.
TEST(KeyBinding, BindingAHeldKeyMarksNothing) {
    World w;
    w.entities[A] = entity(A);
    const IdentityKey address{KeyClass::Address, "10.0.0.5"};
    w.bind_identity_key(A, address);
    // take_touched clears the touched set, and keep_before starts recording the prior state of
    // rows that get written.
    w.entities.take_touched();
    w.entities.keep_before(true);

    w.bind_identity_key(A, address);
    EXPECT_TRUE(w.entities.touched().empty());
    EXPECT_TRUE(w.entities.before().empty());
    EXPECT_EQ(w.entities.at(A).identity_keys, std::vector<IdentityKey>{address});
}

TEST(Ambiguity, RecordsOnlyNewConflicts) {
    World w;
    std::vector<WorldChange> changes;
    const IdentityKey host{KeyClass::Hostname, "nas"};

    // {B, A, B} is stored sorted and without repeats, as {A, B}.
    w.record_ambiguity(host, AmbiguityReason::HostnameCollision, {B, A, B}, changes);
    ASSERT_EQ(w.ambiguities.size(), 1u);
    EXPECT_EQ(w.ambiguities[0].entities, (std::vector<EntityId>{A, B}));
    EXPECT_EQ(w.ambiguities[0].key(), host);

    // Same key, reason and entities: no second record and no change.
    w.record_ambiguity(host, AmbiguityReason::HostnameCollision, {A, B}, changes);
    EXPECT_EQ(w.ambiguities.size(), 1u);
    EXPECT_EQ(changes.size(), 1u);

    w.record_ambiguity(host, AmbiguityReason::HostnameCollision, {A, B, C}, changes);
    // A different entity set and a different reason each count as new, so with the single-entity
    // record below there are 4 records and 4 changes: 1 from the first call, none from the repeat,
    // then 3.
    w.record_ambiguity(host, AmbiguityReason::ConflictingStrongKeys, {A, B}, changes);
    w.record_ambiguity({KeyClass::Mac, "m"}, AmbiguityReason::ConflictingStrongKeys, {C},
                       changes);  // one entity is recorded as it comes
    EXPECT_EQ(w.ambiguities.size(), 4u);
    EXPECT_EQ(changes, std::vector<WorldChange>(4, WorldChange::ambiguity_changed()));

    w.record_ambiguity({KeyClass::Mac, "x"}, AmbiguityReason::ConflictingStrongKeys,
                       {EntityId{10}, EntityId{9}, EntityId{10}}, changes);
    EXPECT_EQ(w.ambiguities.back().entities, (std::vector<EntityId>{EntityId{9}, EntityId{10}}));
    EXPECT_EQ(stored_text(AmbiguityReason::ConflictingStrongKeys), "conflicting-strong-keys");
    EXPECT_EQ(parse_ambiguity_reason("hostname-collision"), AmbiguityReason::HostnameCollision);
    // Reason parsing is case-sensitive.
    EXPECT_FALSE(parse_ambiguity_reason("Hostname-collision"));
}

TEST(IdentitySignature, ActiveEntitiesWithKeyTextsInByteOrder) {
    World w;
    Entity a = entity(A);
    a.identity_keys = {{KeyClass::Pin, "p"},
                       {KeyClass::Machine, "m"},
                       {KeyClass::Mac, "x"},
                       {KeyClass::Address, "10.0.0.1"}};
    Entity b = entity(B);
    b.forgotten = true;
    b.identity_keys = {{KeyClass::Pin, "q"}};
    Entity c = entity(C);
    c.absorbed_by = A;
    w.entities = {{A, a}, {B, b}, {C, c}};
    // Forgotten B and absorbed C are left out, so only A appears.
    const auto sig = identity_signature(w);
    ASSERT_EQ(sig.size(), 1u);
    EXPECT_EQ(sig[0].first, A);
    // Byte order puts "Mac:x" before "Machine:m", because ':' is a lower byte than 'h'.
    EXPECT_EQ(sig[0].second,
              (std::vector<std::string>{"Address:10.0.0.1", "Mac:x", "Machine:m", "Pin:p"}));

    World changed = w;
    changed.entities[A].identity_keys[1].value = "n";
    // Changing a single key value is enough to change the signature.
    EXPECT_NE(identity_signature(changed), sig);
}

/*
 * Tests the ordering helpers of sort_orders: identity keys by class rank and then by value bytes,
 * with dedup after sorting; ids sorted and deduplicated; neighbour rows by time and address;
 * entity ids by creation time with stable ties; world commands in replay order; and records kept
 * stable by id. Each test builds a small unordered input and compares the result with a
 * hand-worked expected order.
 */
#include "core/world/sort_orders.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/core/world/world_builders.hpp"

using namespace karvo::core;

namespace {

using karvo::core::test::ip;

// key_text renders a key as "Class:value", which makes the expected orders easy to read.
std::vector<std::string> texts(const std::vector<IdentityKey>& keys) {
    std::vector<std::string> out;
    for (const auto& k : keys) out.push_back(key_text(k));
    return out;
}

}  // namespace

TEST(SortOrders, IdentityKeys) {
    std::vector<IdentityKey> keys = {{KeyClass::Mac, "aa"},
                                     {KeyClass::Pin, "zz"},
                                     {KeyClass::Hostname, "a"},
                                     {KeyClass::Mac, "AA"}};
    sort_identity_keys(keys);
    // Class rank comes first: Pin, then Mac, then Hostname. Within Mac, "AA" precedes "aa" because
    // uppercase letters have lower byte values.
    EXPECT_EQ(texts(keys), (std::vector<std::string>{"Pin:zz", "Mac:AA", "Mac:aa", "Hostname:a"}));

    keys = {{KeyClass::Hostname, "printer"},
            {KeyClass::Address, "printer"},
            {KeyClass::Hostname, "printer"},
            {KeyClass::Hostname, "Printer"}};
    sort_identity_keys(keys);
    // dedup runs after the sort and removes equal neighbours, so the two "Hostname:printer" keys
    // collapse into one. Hostname still ranks above Address even though the values are equal.
    dedup_identity_keys(keys);
    EXPECT_EQ(texts(keys), (std::vector<std::string>{"Hostname:Printer", "Hostname:printer",
                                                     "Address:printer"}));

    keys = {{KeyClass::Address, "10.0.0.2"},
            {KeyClass::Hostname, "a"},
            {KeyClass::Pin, "z"},
            {KeyClass::Hostname, "ab"}};
    sort_identity_keys(keys);
    EXPECT_EQ(texts(keys),
              (std::vector<std::string>{"Pin:z", "Hostname:a", "Hostname:ab", "Address:10.0.0.2"}));
}

TEST(SortOrders, IdsAndNeighbourRows) {
    std::vector<EntityId> ids = {EntityId{10}, EntityId{9}, EntityId{10}};
    // Sorts and drops the duplicate 10, giving 9 then 10.
    sort_unique_ids(ids);
    EXPECT_EQ(ids, (std::vector<EntityId>{EntityId{9}, EntityId{10}}));

    struct Row {
        Timestamp seen;
        IpAddr ip;
    };
    const Timestamp t5{5, 0}, t7{7, 0};
    const Row r1{t5, ip("192.168.1.20")}, r2{t5, ip("192.168.1.3")}, r3{t7, ip("192.168.1.9")},
        r4{t5, ip("::1")};
    std::vector<const Row*> rows = {&r1, &r4, &r2, &r3};
    sort_neighbor_rows(rows);
    EXPECT_EQ(rows, (std::vector<const Row*>{&r3, &r2, &r1, &r4}));
}

TEST(SortOrders, CreationOrderIsStableOnBothPaths) {
    std::map<EntityId, Entity> entities;
    // i % 3 gives only the times 0, 1 and 2 across 30 entities, so most entities tie.
    for (unsigned i = 1; i <= 30; ++i) {
        Entity e;
        e.id = EntityId{i};
        e.created_at = Timestamp{static_cast<std::int64_t>(i % 3), 0};  // many equal times
        entities[e.id] = e;
    }
    // Entity 30 moves to a far-future time, so it has to sort after every other present id.
    entities[EntityId{30}].created_at = *parse_rfc3339("9998-12-31T23:59:59Z");
    for (std::size_t n : {20u, 21u, 33u}) {
        std::vector<EntityId> ids;
        // Ids are fed in descending order, so each group of tied ids must come out still
        // descending.
        for (std::size_t i = n; i >= 1; --i) ids.push_back(EntityId{i});
        sort_entity_ids_by_creation(ids, entities);
        // Ties keep input order (descending ids); missing ids (31..33) go last, in input order.
        for (std::size_t i = 1; i < ids.size(); ++i) {
            // An absent id stands in as 9999-01-01, which is later than entity 30's time, so
            // absent ids must come last. The contains check keeps operator[] from inserting rows
            // into the map.
            const auto ta = entities.contains(ids[i - 1]) ? entities[ids[i - 1]].created_at
                                                          : *parse_rfc3339("9999-01-01T00:00:00Z");
            const auto tb = entities.contains(ids[i]) ? entities[ids[i]].created_at
                                                      : *parse_rfc3339("9999-01-01T00:00:00Z");
            ASSERT_LE(ta, tb);
            if (ta == tb) {
                EXPECT_GT(ids[i - 1], ids[i]) << n;
            }
        }
        if (n == 33) {
            // Absent ids 33, 32 and 31 keep their input order, so 31 ends the list.
            EXPECT_EQ(ids.back(), EntityId{31});
        }
    }
}

TEST(SortOrders, ReplayOrder) {
    const Timestamp t{100, 0};
    // Every observation has the same last_seen_at, so only first_seen_at can place them.
    const auto observe = [](u128 id, Timestamp first) {
        Observation o;
        o.id = ObservationId{id};
        o.first_seen_at = first;
        o.last_seen_at = Timestamp{999, 0};
        return WorldCommand{Observe{o}};
    };
    const auto decide = [](Timestamp at, std::variant<Retract, Forget, Separate> action) {
        return WorldCommand{Decide{Decision{at, action}}};
    };
    std::vector<WorldCommand> commands = {
        observe(8, t),
        observe(7, t),
        decide(t, Retract{ObservationId{7}}),
        decide(t, Forget{EntityId{5}}),
        observe(1, Timestamp{99, 999999999}),
        decide(t, Separate{EntityId{2}, EntityId{9}}),
        decide(t, Forget{EntityId{5}}),  // same first id: stays after the other forget
        decide(Timestamp{100, 1}, Retract{ObservationId{1}}),
    };
    sort_world_commands(commands);
    std::vector<std::string> got;
    for (const auto& c : commands) {
        if (auto* o = std::get_if<Observe>(&c)) {
            got.push_back("O" + id_text(o->observation.id));
        } else {
            const auto& d = std::get<Decide>(c).decision;
            got.push_back(std::string(decision_kind_text(d)));
        }
    }
    // O1, seen just before 100 s, comes first. At exactly 100 s, decisions precede observations,
    // in the order separate, forget, retract. O7 comes before O8 by id despite the input order.
    // The retract at 100 s + 1 ns comes last.
    EXPECT_EQ(got, (std::vector<std::string>{"O1", "separate", "forget", "forget", "retract", "O7",
                                             "O8", "retract"}));
}

TEST(SortOrders, RecordsById) {
    std::vector<Endpoint> endpoints(3);
    endpoints[0].id = EndpointId{10};
    endpoints[1].id = EndpointId{9};
    endpoints[2].id = EndpointId{11};
    // Endpoints are ordered by id: 9, 10, 11.
    sort_endpoints_by_id(endpoints);
    EXPECT_EQ(endpoints[0].id, EndpointId{9});
    EXPECT_EQ(endpoints[2].id, EndpointId{11});

    std::vector<std::pair<ObservationId, Observation>> rows(3);
    rows[0].first = ObservationId{2};
    rows[0].second.source = "first";
    rows[1].first = ObservationId{1};
    rows[2].first = ObservationId{2};
    rows[2].second.source = "second";
    // The two rows with id 2 keep their input order ("first" before "second"), so this sort is
    // stable.
    sort_observation_pairs_by_id(rows);
    EXPECT_EQ(rows[0].first, ObservationId{1});
    EXPECT_EQ(rows[1].second.source, "first");
    EXPECT_EQ(rows[2].second.source, "second");

    std::vector<std::pair<EntityId, std::vector<std::string>>> bindings = {
        {EntityId{2}, {"a"}},
        {EntityId{1}, {"b", "c"}},
        {EntityId{1}, {"b"}},
        {EntityId{1}, {"B"}}};
    // Bindings sort by entity id, then by their string lists compared element by element: "B" <
    // "b" < {"b", "c"}, because a shorter prefix comes first.
    sort_identity_bindings(bindings);
    EXPECT_EQ(bindings,
              (std::vector<std::pair<EntityId, std::vector<std::string>>>{{EntityId{1}, {"B"}},
                                                                          {EntityId{1}, {"b"}},
                                                                          {EntityId{1}, {"b", "c"}},
                                                                          {EntityId{2}, {"a"}}}));
}

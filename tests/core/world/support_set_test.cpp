/*
 * Checks that a SupportSet built from sorted edges with from_sorted behaves like one built by
 * inserting edge by edge. That covers equality, size, the touched set and the lookups by subject,
 * by entity locator and by address. An erase afterwards checks that the bulk-built set stays
 * editable.
 */
#include "core/world/support_set.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

namespace karvo::core {
namespace {

// Dereferences without a check, so it suits only the valid literals used below.
IpAddr ip(const char* text) {
    return *parse_ip_addr(text);
}

// Edges of every kind, some subjects behind several observations, two entities at one
// address, and repeats.
std::vector<SupportEdge> mixed_edges() {
    const EntityId e1{1}, e2{2};
    const LocatorSubject shared1{e1, ip("10.0.0.7")}, shared2{e2, ip("10.0.0.7")};
    const LocatorSubject own{e2, ip("fe80::1")};
    const ObservationId o5{5}, o6{6}, o9{9};
    return {
        {CapabilityId{4}, o9}, {shared2, o6}, {e1, o5},     {EndpointId{8}, o9},
        {shared1, o5},         {e1, o9},      {own, o6},    {shared2, o9},
        {e2, o6},              {e1, o5},      {shared1, o5}, {CapabilityId{3}, o6},
    };
}

TEST(SupportSet, BuiltFromSortedEdgesReadsAsBuiltEdgeByEdge) {
    std::vector<SupportEdge> edges = mixed_edges();
    SupportSet one_by_one;
    for (const SupportEdge& edge : edges) one_by_one.insert(edge);
    // from_sorted gets a sorted vector that still holds the duplicates.
    std::sort(edges.begin(), edges.end());
    SupportSet bulk = SupportSet::from_sorted(edges);

    EXPECT_TRUE(bulk == one_by_one);
    EXPECT_EQ(bulk.size(), one_by_one.size());
    EXPECT_EQ(bulk.touched(), one_by_one.touched());
    for (const SupportEdge& edge : edges) {
        EXPECT_EQ(bulk.observations_of(edge.subject), one_by_one.observations_of(edge.subject));
    }
    // Entity 3 has no locators, so both sets must return the same empty result.
    for (EntityId entity : {EntityId{1}, EntityId{2}, EntityId{3}}) {
        EXPECT_EQ(bulk.locators_of(entity), one_by_one.locators_of(entity));
    }
    for (const char* address : {"10.0.0.7", "fe80::1", "10.0.0.8"}) {
        const auto [first, last] = bulk.at_address(ip(address));
        const auto [want_first, want_last] = one_by_one.at_address(ip(address));
        EXPECT_TRUE(std::equal(first, last, want_first, want_last)) << address;
    }
    // Still an ordinary set afterwards.
    bulk.erase(SupportEdge{EntityId{1}, ObservationId{5}});
    // After erasing (e1, o5), only o9 still backs e1.
    EXPECT_EQ(bulk.observations_of(EntityId{1}), std::vector<ObservationId>{ObservationId{9}});
}

}  // namespace
}  // namespace karvo::core

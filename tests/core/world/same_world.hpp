#pragma once

#include <gtest/gtest.h>

#include "core/world/world.hpp"

namespace karvo::core::testing {

// Expects two worlds to hold the same records, support, bindings, index and counters.
inline void expect_same_world_content(const World& a, const World& b) {
    EXPECT_EQ(a.entities, b.entities);
    EXPECT_EQ(a.capabilities, b.capabilities);
    EXPECT_EQ(a.observations, b.observations);
    EXPECT_EQ(a.support, b.support);
    EXPECT_EQ(a.separations, b.separations);
    EXPECT_EQ(a.ambiguities, b.ambiguities);
    EXPECT_EQ(a.active_index, b.active_index);
    EXPECT_EQ(a.key_owners, b.key_owners);
    EXPECT_EQ(a.entity_keys, b.entity_keys);
    EXPECT_EQ(a.entity_order, b.entity_order);
    EXPECT_TRUE(a.next_id == b.next_id);
    EXPECT_EQ(a.revision, b.revision);
}

}  // namespace karvo::core::testing

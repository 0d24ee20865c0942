/*
 * Checks sorting and deduplication of identity keys. Keys order first by class, with Pin, Mac,
 * Hostname and Address in that order across these cases, then by the bytes of the value.
 * Deduplication removes only exact repeats.
 */
#include "core/base/identity_key_sort.hpp"

#include <gtest/gtest.h>

using namespace karvo::core;

TEST(IdentityKeySort, ClassThenValueBytesThenDedup) {
    std::vector<IdentityKey> keys = {{KeyClass::Mac, "aa"},
                                     {KeyClass::Pin, "zz"},
                                     {KeyClass::Hostname, "a"},
                                     {KeyClass::Mac, "AA"}};
    sort_identity_keys(keys);
    // "AA" sorts before "aa" because byte 0x41 is below 0x61.
    EXPECT_EQ(keys, (std::vector<IdentityKey>{{KeyClass::Pin, "zz"},
                                              {KeyClass::Mac, "AA"},
                                              {KeyClass::Mac, "aa"},
                                              {KeyClass::Hostname, "a"}}));

    keys = {{KeyClass::Hostname, "printer"},
            {KeyClass::Address, "printer"},
            {KeyClass::Hostname, "printer"},
            {KeyClass::Hostname, "Printer"},
            {KeyClass::Hostname, "print"}};
    sort_identity_keys(keys);
    dedup_identity_keys(keys);
    // Only the exact repeat of Hostname "printer" goes. "Printer" and the Address key with the
    // same text stay, and the prefix "print" sorts before "printer".
    EXPECT_EQ(keys, (std::vector<IdentityKey>{{KeyClass::Hostname, "Printer"},
                                              {KeyClass::Hostname, "print"},
                                              {KeyClass::Hostname, "printer"},
                                              {KeyClass::Address, "printer"}}));

    // An empty vector must stay empty through both calls.
    std::vector<IdentityKey> none;
    sort_identity_keys(none);
    dedup_identity_keys(none);
    EXPECT_TRUE(none.empty());
}

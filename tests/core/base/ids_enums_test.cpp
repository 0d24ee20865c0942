/*
 * Tests id text parsing, the exact-spelling enum parsers and the ordering of identity keys.
 * parse_id runs over a table of accepted and refused texts. Each result is checked against the
 * canonical id text or the exact error message.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "core/base/enums.hpp"
#include "core/base/identity_key.hpp"
#include "core/base/ids.hpp"

using namespace karvo::core;

namespace {
// kMax is 2^128 − 1, the largest value the parser accepts in the table below; kMaxPlusOne is one
// more and is refused as too large.
const std::string kMax = "340282366920938463463374607431768211455";
const std::string kMaxPlusOne = "340282366920938463463374607431768211456";
}  // namespace

TEST(Ids, ParseIdText) {
    struct Case {
        std::string text;
        bool ok;
        std::string expect;  // id text on success, message on failure
    };
    const std::vector<Case> cases = {
        {"007", true, "7"},
        {"+7", true, "7"},
        {"0", true, "0"},
        {kMax, true, kMax},
        {"18446744073709551615", true, "18446744073709551615"},  // the largest 64-bit value
        {"18446744073709551616", true, "18446744073709551616"},
        {"+", false, "entity id +: invalid digit found in string"},
        {"-7", false, "entity id -7: invalid digit found in string"},
        {"1a", false, "entity id 1a: invalid digit found in string"},
        {"", false, "entity id : cannot parse integer from empty string"},
        {kMaxPlusOne, false,
         "entity id " + kMaxPlusOne + ": number too large to fit in target type"},
    };
    for (const auto& c : cases) {
        auto r = parse_id<EntityId>(c.text, "entity");
        ASSERT_EQ(r.has_value(), c.ok) << c.text;
        if (c.ok) {
            EXPECT_EQ(id_text(*r), c.expect) << c.text;
        } else {
            EXPECT_EQ(r.error(), c.expect) << c.text;
        }
    }
    // display wraps the id text in the id type's name.
    EXPECT_EQ(display(EntityId(42)), "EntityId(42)");
    EXPECT_EQ(display(ObservationId(7)), "ObservationId(7)");
}

TEST(Enums, ParsersAreExact) {
    // Each parser takes only the stored spelling: "hostname" and "link-local" parse, while "Pin"
    // and "LinkLocal" fail with a message that names the kind and the text.
    EXPECT_EQ(parse_key_class("Pin").error(), "key class Pin");
    EXPECT_EQ(*parse_key_class("hostname"), KeyClass::Hostname);
    EXPECT_EQ(parse_address_scope("LinkLocal").error(), "scope LinkLocal");
    EXPECT_EQ(*parse_address_scope("link-local"), AddressScope::LinkLocal);
    EXPECT_EQ(parse_presence("Current").error(), "presence Current");
    EXPECT_FALSE(parse_capability_kind("Camera"));
    EXPECT_FALSE(parse_capability_kind("device"));
    EXPECT_FALSE(parse_capability_kind(""));
    // Pins the numeric value of "printing" at 6, so the enumerator order is part of what is
    // checked.
    EXPECT_EQ(static_cast<int>(*parse_capability_kind("printing")), 6);
    // json_name gives the CamelCase name, while stored_text gives the lower-case hyphenated form.
    EXPECT_EQ(json_name(AddressScope::LinkLocal), "LinkLocal");
    EXPECT_EQ(stored_text(CapabilityKind::FileAccess), "file-access");
}

TEST(IdentityKeyOrder, ClassThenValueBytes) {
    std::vector<IdentityKey> keys = {{KeyClass::Address, "10.0.0.2"},
                                     {KeyClass::Hostname, "a"},
                                     {KeyClass::Pin, "z"},
                                     {KeyClass::Hostname, "ab"}};
    // Stable sort with operator< orders by class (Pin, Hostname, Address here), then by value
    // bytes, so "a" comes before "ab".
    std::stable_sort(keys.begin(), keys.end());
    std::vector<std::string> texts;
    for (const auto& k : keys) texts.push_back(key_text(k));
    EXPECT_EQ(texts,
              (std::vector<std::string>{"Pin:z", "Hostname:a", "Hostname:ab", "Address:10.0.0.2"}));
    // Bytes compare unsigned: a UTF-8 lead byte sorts after ASCII.
    EXPECT_LT((IdentityKey{KeyClass::Hostname, "z"}),
              (IdentityKey{KeyClass::Hostname, "\xc3\xa9"}));
}

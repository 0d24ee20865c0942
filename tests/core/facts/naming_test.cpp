/*
 * Tests the naming helpers: how identity keys and a hostname hint build up in ObservedFacts, which
 * hint names an entity, the fallback entity name, sorted joining, and matching a name against the
 * hostname hint. with_hint builds facts that carry only a hostname hint, for the matching table.
 */
#include "core/facts/naming.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace karvo::core;

namespace {

ObservedFacts with_hint(std::optional<std::string> hint) {
    ObservedFacts f;
    f.hostname_hint = std::move(hint);
    return f;
}

}  // namespace

// An exact duplicate of class and value is dropped, but the same value under another class is
// kept, empty values never enter, and insertion order is preserved.
TEST(AddIdentityKey, KeepsFirstOfEqualKeysAndRefusesEmpty) {
    std::vector<IdentityKey> keys;
    add_identity_key(keys, KeyClass::Mac, "aa");
    add_identity_key(keys, KeyClass::Mac, "aa");
    add_identity_key(keys, KeyClass::Udn, "aa");
    add_identity_key(keys, KeyClass::Hostname, "");
    add_identity_key(keys, KeyClass::Hostname, "b");
    EXPECT_EQ(keys, (std::vector<IdentityKey>{
                        {KeyClass::Mac, "aa"}, {KeyClass::Udn, "aa"}, {KeyClass::Hostname, "b"}}));
}

// A UUID-shaped .local name changes nothing at all. The first usable name sets the hint, trimmed
// and stripped of its trailing dot but with its case kept, and later names leave the hint alone.
// Keys are lowercased with .local removed, so "living-room.local" repeats the first key and only
// two keys result.
TEST(AddHostnameFact, HintAndKey) {
    ObservedFacts f;
    add_hostname_fact(f, "6f9619ff-8b86-d011-b42d-00c04fc964ff.local");
    EXPECT_EQ(f, ObservedFacts{});

    add_hostname_fact(f, " Living-Room.local. ");
    add_hostname_fact(f, "living-room.local");
    add_hostname_fact(f, "Kitchen");
    EXPECT_EQ(f.hostname_hint, "Living-Room.local");
    EXPECT_EQ(f.keys, (std::vector<IdentityKey>{{KeyClass::Hostname, "living-room"},
                                                {KeyClass::Hostname, "kitchen"}}));

    // A name that normalises to nothing still sets an absent hint but makes no key.
    ObservedFacts empty;
    add_hostname_fact(empty, ".");
    EXPECT_EQ(empty.hostname_hint, "");
    EXPECT_TRUE(empty.keys.empty());
}

// The hints rank hostname 1, service name 2, friendly name 3 and label 4, and the highest one that
// is set wins.
TEST(BestNameHint, HighestPriorityWins) {
    ObservedFacts f;
    EXPECT_EQ(best_name_hint(f), std::nullopt);
    f.hostname_hint = "nas";
    EXPECT_EQ(best_name_hint(f), (NameHint{1, "nas"}));
    f.service_name_hint = "NAS web";
    EXPECT_EQ(best_name_hint(f), (NameHint{2, "NAS web"}));
    f.friendly_name_hint = "DiskStation";
    EXPECT_EQ(best_name_hint(f), (NameHint{3, "DiskStation"}));
    f.label_hint = "Mine";
    EXPECT_EQ(best_name_hint(f), (NameHint{4, "Mine"}));
}

// site_host beats everything. A UDN key beats the hostname hint and contributes up to eight of its
// hex digits, with other characters skipped: "x-2f-4z0" gives "2f40". In the last key list, the
// first key, a MAC, is used verbatim. With nothing set, the name is "Device".
TEST(DefaultEntityName, FirstRuleThatApplies) {
    ObservedFacts f;
    EXPECT_EQ(default_entity_name(f), "Device");
    f.hostname_hint = "nas.local";
    EXPECT_EQ(default_entity_name(f), "nas.local");
    f.keys = {{KeyClass::Udn, "2f402f80-da50-11e1-9b23-0017880a8d1e"}};
    EXPECT_EQ(default_entity_name(f), "Device 2f402f80");
    f.keys = {{KeyClass::Udn, "x-2f-4z0"}};
    EXPECT_EQ(default_entity_name(f), "Device 2f40");
    f.keys = {{KeyClass::Mac, "aa:bb:cc:dd:ee:ff"},
              {KeyClass::Mac, "00:11:22:33:44:55"},
              {KeyClass::Udn, "2f402f80"}};
    EXPECT_EQ(default_entity_name(f), "Device aa:bb:cc:dd:ee:ff");
    f.site_host = "example.com";
    EXPECT_EQ(default_entity_name(f), "example.com");
}

// Sorting is by byte value, so "B" (0x42) comes before "a" (0x61). Repeats are kept, and an empty
// list joins to an empty string.
TEST(JoinSorted, ByteOrderWithRepeats) {
    EXPECT_EQ(join_sorted(std::vector<std::string>{"b", "a", "b"}), "a b b");
    EXPECT_EQ(join_sorted(std::vector<std::string>{"b", "B", "ab", "a"}), "B a ab b");
    EXPECT_EQ(join_sorted(std::vector<std::string>{}), "");
}

// Both sides lose trailing dots and repeated lowercase ".local" suffixes, so "printer.LOCAL" keeps
// its suffix, and are then compared ignoring ASCII case only, so "Ü" and "ü" differ. Names that
// reduce to nothing never match, and an absent hint never matches.
TEST(IsHostnameHint, ReducedNamesCompareIgnoringAsciiCase) {
    struct Case {
        std::optional<std::string> hint;
        std::string name;
        bool expected;
    };
    const std::vector<Case> cases = {
        {"Printer.local.", "printer", true},
        {"printer", "PRINTER.local.local", true},
        {"printer", "printer.LOCAL", false},
        {"printer", "printer.local.", true},
        {"printer", "printer..local", false},  // the uncovered dot stays
        {".local", ".local", false},
        {"...", "", false},
        {std::nullopt, "printer", false},
        {"Büro", "BÜRO", false},
        {"Büro", "büro", true},
        {"nas", "nas2", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(is_hostname_hint(c.name, with_hint(c.hint)), c.expected)
            << c.hint.value_or("(none)") << " / " << c.name;
    }
}

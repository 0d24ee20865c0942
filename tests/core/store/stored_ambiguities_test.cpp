/*
 * Tests how ambiguity records are stored as JSON in the meta table. ambiguities_json writes
 * compact objects in list order, and load_ambiguities reads them back from the "ambiguities" row.
 * The reader accepts both object and four-element array forms and reports the first fault it
 * meets. ambiguities_from wraps a JSON text in a one-row MetaRows.
 */
#include "core/store/stored_ambiguities.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace karvo::core {
namespace {

StoreResult<std::vector<AmbiguityRecord>> ambiguities_from(const std::string& json) {
    return load_ambiguities(MetaRows{{"ambiguities", json}});
}

TEST(StoredAmbiguities, WrittenAsCompactObjectsInListOrder) {
    const std::vector<AmbiguityRecord> records = {
        {KeyClass::Hostname,
         "nas.local",
         {EntityId(12), EntityId(40)},
         AmbiguityReason::HostnameCollision},
        {KeyClass::Pin, "\"é\"\n", {}, AmbiguityReason::ConflictingStrongKeys},
    };
    // Entity ids are written as decimal strings. Quotes and the newline are escaped while é is
    // written as is, and all of them survive the round trip.
    const auto json = ambiguities_json(stored_ambiguity_records(records));
    EXPECT_EQ(json,
              "[{\"class\":\"hostname\",\"value\":\"nas.local\",\"entities\":[\"12\",\"40\"],"
              "\"reason\":\"hostname-collision\"},{\"class\":\"pin\",\"value\":\"\\\"é\\\"\\n\","
              "\"entities\":[],\"reason\":\"conflicting-strong-keys\"}]");
    auto back = ambiguities_from(json);
    ASSERT_TRUE(back) << back.error().text();
    EXPECT_EQ(*back, records);
    EXPECT_EQ(ambiguities_json({}), "[]");
}

TEST(StoredAmbiguities, ReadsBothElementFormsAndNamesTheFirstFault) {
    // When there is no "ambiguities" row, the result is an empty list, not an error.
    auto absent = load_ambiguities(MetaRows{{"revision", "1"}});
    ASSERT_TRUE(absent);
    EXPECT_TRUE(absent->empty());

    // Surrounding whitespace is allowed. "007" reads as 7, and repeated and unordered ids are
    // kept. Unknown keys such as note are ignored, and object keys may come in any order.
    auto forms = ambiguities_from(
        " [[\"udn\",\"u\",[\"007\",\"3\",\"3\"],\"hostname-collision\"],"
        "{\"note\":null,\"reason\":\"hostname-collision\",\"entities\":[\"2\",\"1\"],"
        "\"value\":\"v\",\"class\":\"site\"}] ");
    ASSERT_TRUE(forms) << forms.error().text();
    ASSERT_EQ(forms->size(), 2u);
    EXPECT_EQ((*forms)[0].entities, (std::vector{EntityId(7), EntityId(3), EntityId(3)}));
    EXPECT_EQ((*forms)[1].entities, (std::vector{EntityId(2), EntityId(1)}));

    struct Case {
        const char* json;
        const char* message;  // exact, or the start of it when it ends in ": "
    };
    // Value faults name the bad value, and names are case-sensitive. Within an element the id and
    // class are checked before the reason. Across elements the first one wins: the first element's
    // reason x is reported before the second's bad class. Shape faults get the "ambiguities: "
    // prefix followed by the parser's text.
    for (const auto& c : {
             Case{"[[\"mac\",\"v\",[\"-1\"],\"x\"]]",
                  "ambiguity id -1: invalid digit found in string"},
             Case{"[[\"Hostname\",\"v\",[],\"x\"]]", "key class Hostname"},
             Case{"[[\"mac\",\"v\",[],\"Hostname-Collision\"]]", "ambiguity Hostname-Collision"},
             Case{"[[\"mac\",\"v\",[\"1\"],\"x\"],[\"bad\",\"v\",[],\"x\"]]", "ambiguity x"},
             Case{"{}", "ambiguities: "},
             Case{"[] x", "ambiguities: "},
             Case{"[[\"mac\",\"v\",[]]]", "ambiguities: "},
             Case{"[[\"mac\",\"v\",[],\"x\",1]]", "ambiguities: "},
             Case{"[{\"class\":\"mac\",\"value\":\"v\",\"entities\":[]}]", "ambiguities: "},
             Case{"[{\"class\":\"mac\",\"class\":\"mac\",\"value\":\"v\",\"entities\":[],"
                  "\"reason\":\"x\"}]",
                  "ambiguities: "},
             Case{"[[\"mac\",\"v\",[1],\"x\"]]", "ambiguities: "},
         }) {
        SCOPED_TRACE(c.json);
        auto read = ambiguities_from(c.json);
        ASSERT_FALSE(read);
        const std::string text = read.error().text();
        if (std::string_view(c.message).ends_with(": ")) {
            // "ambiguities: " is 13 characters, so size > 14 requires real parser text to follow
            // the prefix.
            EXPECT_TRUE(text.starts_with(c.message) && text.size() > 14) << text;
        } else {
            EXPECT_EQ(text, c.message);
        }
    }
}

}  // namespace
}  // namespace karvo::core

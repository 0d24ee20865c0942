/*
 * Tests JSON text output: float formatting, string escaping, key order in value and record
 * objects, and the text of ids and timestamps.
 */
#include "core/json/json_text.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace karvo {
namespace {

// Floats print with the shortest digits that round-trip, and whole numbers keep ".0". Plain
// notation is used from 1e-5 up to 1e15, and exponent form outside that range with no plus sign or
// padding. NaN and both infinities become null.
TEST(JsonText, FloatsUseShortestDigitsAndThePlainRange) {
    const std::pair<double, const char*> cases[] = {
        {1.0, "1.0"},
        {0.5, "0.5"},
        {0.0, "0.0"},
        {-2.25, "-2.25"},
        {0.00001, "0.00001"},
        {0.000001, "1e-6"},
        {9.9e-6, "9.9e-6"},
        {1e15, "1000000000000000.0"},
        {1e16, "1e16"},
        {1.5e17, "1.5e17"},
        {123456.789, "123456.789"},
        {0.1 + 0.2, "0.30000000000000004"},
        {-1e-7, "-1e-7"},
        {std::nan(""), "null"},
        {std::numeric_limits<double>::infinity(), "null"},
        {-std::numeric_limits<double>::infinity(), "null"},
    };
    for (const auto& [value, text] : cases) EXPECT_EQ(json_float_text(value), text) << text;
}

TEST(JsonText, StringsEscapeQuotesBackslashesAndControlsOnly) {
    EXPECT_EQ(write_json(JsonValue("a\tb\"c\x01/é\x7f\\\b\f\n\r\x1f")),
              "\"a\\tb\\\"c\\u0001/é\x7f\\\\\\b\\f\\n\\r\\u001f\"");
    // Ill-formed UTF-8 never reaches the wire.
    EXPECT_EQ(write_json(JsonValue(std::string("a\xff"
                                               "b"))),
              "\"a\xEF\xBF\xBD"
              "b\"");
}

// JsonValue objects sort their keys at every depth, and assigning to an existing key replaces its
// value. JsonRecord keeps insertion order and writes the full uint64 range.
TEST(JsonText, ValueFormSortsKeysAtEveryLevelAndRecordFormKeepsOrder) {
    JsonValue value = JsonValue::object();
    value["status"] = "ready";
    value["capability_id"] = "7";
    value["adapter"] = "ipp";
    value["kind"] = 1;
    value["kind"] = 2;  // replaces, keeps one entry in its sorted place
    value["nested"] = {{"b", 1}, {"a", JsonValue::array()}, {"ab", JsonValue::object()}};
    EXPECT_EQ(write_json(value), R"({"adapter":"ipp","capability_id":"7","kind":2,)"
                                 R"("nested":{"a":[],"ab":{},"b":1},"status":"ready"})");

    JsonRecord record;
    record["status"] = "ready";
    record["adapter"] = "ipp";
    record["n"] = -3;
    record["big"] = std::uint64_t{18446744073709551615ULL};
    EXPECT_EQ(write_json(record),
              R"({"status":"ready","adapter":"ipp","n":-3,"big":18446744073709551615})");
}

// Ids print as decimal strings, since 2^100 exceeds any JSON-safe integer. The fraction is cut to
// 3, 6 or 9 digits, whichever holds every nonzero digit: 123400 ns needs 9 and 123000 ns needs 6.
// The seconds-only form truncates, so 1.999999999 s prints as 1 s.
TEST(JsonText, IdsAreDecimalStringsAndTimesKeepOnlyNeededFractionDigits) {
    const core::ObservationId big(static_cast<core::u128>(1) << 100);
    EXPECT_EQ(write_json(json_id(big)), "\"1267650600228229401496703205376\"");
    const std::pair<core::Timestamp, const char*> times[] = {
        {{0, 0}, "1970-01-01T00:00:00Z"},
        {{0, 120000000}, "1970-01-01T00:00:00.120Z"},
        {{0, 123400}, "1970-01-01T00:00:00.000123400Z"},
        {{0, 123000}, "1970-01-01T00:00:00.000123Z"},
    };
    for (const auto& [t, text] : times) EXPECT_EQ(json_time_text(t), text);
    EXPECT_EQ(json_time_seconds_text({1, 999999999}), "1970-01-01T00:00:01Z");
}

}  // namespace
}  // namespace karvo

/*
 * Checks the JSON text helpers by their exact output bytes: append_string's escaping, float_text's
 * number spelling, write_compact and write_pretty over nlohmann values, and the streaming
 * CompactWriter.
 */
#include "core/json/writer.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

using namespace karvo::core::json;

TEST(JsonWriter, StringEscapes) {
    struct Case {
        std::string in;
        std::string out;
    };
    // The NUL case passes length 4 explicitly, because a plain literal would end the string before
    // the NUL.
    const std::vector<Case> cases = {
        {"plain", R"("plain")"},
        {"tab\there \"q\" \x01", R"("tab\there \"q\" \u0001")"},
        {"\b\f\n\r\\", R"("\b\f\n\r\\")"},
        {"\x1f\x7f/", "\"\\u001f\x7f/\""},
        {"ä中😀", "\"ä中😀\""},
        // Invalid UTF-8: one U+FFFD per maximal ill-formed subsequence.
        {"a\xff"
         "b",
         "\"a\xEF\xBF\xBD"
         "b\""},
        {"\xE4\xB8", "\"\xEF\xBF\xBD\""},
        {"\xE4\xB8x", "\"\xEF\xBF\xBDx\""},
        {"\xC0\xAF", "\"\xEF\xBF\xBD\xEF\xBF\xBD\""},
        {"\xED\xA0\x80", "\"\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\""},
        {"\xF4\x90\x80\x80", "\"\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\""},
        {std::string("nul\0", 4), R"("nul\u0000")"},
    };
    for (const auto& c : cases) {
        std::string out;
        append_string(out, c.in);
        EXPECT_EQ(out, c.out) << c.in;
    }
}

// Fixed notation runs from 0.00001 up to 1000000000000000.0, and exponent form is used outside
// that range, with no plus sign or leading zeros. Whole values keep a trailing .0, -0.0 keeps its
// sign, and NaN and infinity both become null.
TEST(JsonWriter, FloatsShortestRoundTrip) {
    struct Case {
        double in;
        std::string out;
    };
    const std::vector<Case> cases = {
        {1.0, "1.0"},
        {0.5, "0.5"},
        {0.00001, "0.00001"},
        {0.000001, "1e-6"},
        {9.9e-6, "9.9e-6"},
        {1e15, "1000000000000000.0"},
        {1e16, "1e16"},
        {1.5e17, "1.5e17"},
        {0.0, "0.0"},
        {-0.0, "-0.0"},
        {-2.5, "-2.5"},
        {-2.25, "-2.25"},
        {12.0, "12.0"},
        {-1e-7, "-1e-7"},
        {0.1, "0.1"},
        {123456.789, "123456.789"},
        {1.7976931348623157e308, "1.7976931348623157e308"},
        {5e-324, "5e-324"},
        {std::nan(""), "null"},
        {std::numeric_limits<double>::infinity(), "null"},
    };
    for (const auto& c : cases) EXPECT_EQ(float_text(c.in), c.out) << c.out;
}

// Plain json objects come out with sorted keys, and ordered_json keeps insertion order (z, a, m).
// Integers print bare, but the double 2.0 keeps its .0. Pretty output indents by two spaces, puts
// a space after each colon and leaves empty containers as [].
TEST(JsonWriter, ValueFormsAndPretty) {
    nlohmann::json v;
    v["kind"] = "a";
    v["capability_id"] = "7";
    v["kind"] = "b";  // set twice: one entry, in its sorted place
    v["n"] = 2.0;
    v["list"] = nlohmann::json::array({1, -2, true, nullptr});
    v["empty"] = nlohmann::json::object();
    EXPECT_EQ(write_compact(v),
              R"({"capability_id":"7","empty":{},"kind":"b","list":[1,-2,true,null],"n":2.0})");

    nlohmann::ordered_json rec;
    rec["z"] = 1;
    rec["a"] = nlohmann::ordered_json::array();
    rec["m"] = {{"k", "v"}};
    EXPECT_EQ(write_compact(rec), R"({"z":1,"a":[],"m":{"k":"v"}})");
    EXPECT_EQ(write_pretty(rec),
              "{\n  \"z\": 1,\n  \"a\": [],\n  \"m\": {\n    \"k\": \"v\"\n  }\n}");
    EXPECT_EQ(write_pretty(nlohmann::json::array({1, "x"})), "[\n  1,\n  \"x\"\n]");
}

// The writer places the commas between siblings itself at every depth. number(1) prints 1.0 where
// uint(7) prints 7, and raw splices its text in unchanged as a value.
TEST(JsonWriter, CompactWriterPlacesCommas) {
    CompactWriter w;
    w.begin_array();
    w.string("UserPin");
    w.begin_object().key("Mac").begin_object().key("addr").string("a").end_object().end_object();
    w.begin_object().key("n").null().key("l").begin_array().end_array().key("u").uint(7);
    w.key("f").number(1).key("b").boolean(false).key("r").raw("[1]").end_object();
    w.end_array();
    EXPECT_EQ(
        w.text(),
        R"(["UserPin",{"Mac":{"addr":"a"}},{"n":null,"l":[],"u":7,"f":1.0,"b":false,"r":[1]}])");
}

/*
 * Tests the JSON reader. A record spec with required, optional and defaulted fields is read from
 * either object or array form. Tests also cover error messages with positions, error categories,
 * deep skipping, maps, unit variants and date-times. read_sample wires a RecordSpec to per-field
 * readers through a callback keyed by field position, and sample_error flattens the result to "ok"
 * or the error text.
 */
#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "core/json/values.hpp"

using namespace karvo::core;
using namespace karvo::core::json;

namespace {

// A small record exercising every field rule.
struct Sample {
    // These initial values stand whenever a field is absent, and strength's 100 is the value its
    // Defaulted rule relies on.
    bool enabled = false;
    std::vector<std::uint16_t> ports;
    std::optional<std::string> note;
    std::uint32_t strength = 100;
};

// The order here fixes the index passed to the field callback and the element order of the array
// form.
constexpr FieldSpec kSampleFields[] = {
    {"enabled", FieldRule::Required},
    {"ports", FieldRule::Required},
    {"note", FieldRule::Optional},
    {"strength", FieldRule::Defaulted},
};

// read_record calls the callback once for each field present, with its index in kSampleFields, and
// the reads land in out through the reference capture. "struct Settings" is the name the spec's
// error messages print.
Result<Sample> read_sample(std::string_view text, UnknownKeys unknown) {
    const RecordSpec spec{"struct Settings", kSampleFields, unknown};
    Sample out;
    auto s = read_document(text, [&](Reader& r) {
        return read_record(r, spec, [&](std::size_t i, Reader& rr) -> Status {
            switch (i) {
                case 0:
                    return read_bool(rr, out.enabled);
                case 1:
                    return read_array(rr, out.ports, read_u16);
                case 2:
                    return read_optional(rr, out.note, read_string);
                default:
                    return read_u32(rr, out.strength);
            }
        });
    });
    // The Status error is carried over unchanged, so callers see the reader's message and
    // category.
    if (!s) return std::unexpected(s.error());
    return out;
}

std::string sample_error(std::string_view text, UnknownKeys unknown = UnknownKeys::Ignore) {
    auto r = read_sample(text, unknown);
    return r ? "ok" : r.error().text();
}

}  // namespace

// In object form, fields may come in any order and an unknown key is skipped with all its nesting.
// In array form, fields are positional, and leaving out the trailing defaulted field keeps 100. An
// explicit null leaves note empty.
TEST(JsonReader, RecordForms) {
    auto a = read_sample(R"({"ports":[22,80],"enabled":true,"x":{"deep":[1,{"a":null}]}})",
                         UnknownKeys::Ignore);
    ASSERT_TRUE(a) << a.error().text();
    EXPECT_TRUE(a->enabled);
    EXPECT_EQ(a->ports, (std::vector<std::uint16_t>{22, 80}));
    EXPECT_FALSE(a->note);
    EXPECT_EQ(a->strength, 100u);

    auto b = read_sample(" [ false , [] , \"n\" ] ", UnknownKeys::Refuse);
    ASSERT_TRUE(b) << b.error().text();
    EXPECT_EQ(b->note, "n");
    EXPECT_EQ(b->strength, 100u);

    auto c =
        read_sample(R"({"enabled":true,"ports":[],"note":null,"strength":7})", UnknownKeys::Refuse);
    ASSERT_TRUE(c) << c.error().text();
    EXPECT_FALSE(c->note);
    EXPECT_EQ(c->strength, 7u);
}

// The column is the 1-based position of the last character read, so empty input reports column 0
// and the missing field in the first case is reported at the closing brace.
TEST(JsonReader, MessagesWithPositions) {
    struct Case {
        std::string text;
        std::string message;
        UnknownKeys unknown = UnknownKeys::Ignore;
    };
    // Wrong JSON kinds are invalid types and out-of-range integers are invalid values. Float
    // literals fail integer fields even when their value is whole, shown normalised: 1e2 as 100.0
    // and -0 as -0.0. Surrogate pairs decode, while a lone leading surrogate or raw invalid UTF-8
    // is refused.
    const std::vector<Case> cases = {
        {R"({"ports":[]})", "missing field `enabled` at line 1 column 12"},
        {"{\n\"enabled\":true}", "missing field `ports` at line 2 column 15"},
        {R"({"enabled":true,"enabled":false})", "duplicate field `enabled` at line 1 column 25"},
        {R"({"enabled":true,"ports":[],"note2":1})",
         "unknown field `note2`, expected one of `enabled`, `ports`, `note`, `strength` at line 1 "
         "column 34",
         UnknownKeys::Refuse},
        {R"({"enabled":1})", "invalid type: integer `1`, expected a boolean at line 1 column 12"},
        {R"({"enabled":true,"ports":[70000]})",
         "invalid value: integer `70000`, expected u16 at line 1 column 30"},
        {R"({"enabled":true,"ports":[-1]})",
         "invalid value: integer `-1`, expected u16 at line 1 column 27"},
        {R"({"enabled":true,"ports":[22.0]})",
         "invalid type: floating point `22.0`, expected u16 at line 1 column 29"},
        {R"({"enabled":true,"ports":[1e2]})",
         "invalid type: floating point `100.0`, expected u16 at line 1 column 28"},
        {R"({"enabled":true,"ports":[-0]})",
         "invalid type: floating point `-0.0`, expected u16 at line 1 column 27"},
        {R"({"enabled":true,"ports":[],"strength":null})",
         "invalid type: null, expected u32 at line 1 column 42"},
        {R"({"enabled":true,"ports":[],"strength":4294967296})",
         "invalid value: integer `4294967296`, expected u32 at line 1 column 48"},
        {R"({"enabled":true,"ports":{}})",
         "invalid type: map, expected a sequence at line 1 column 24"},
        {R"({"enabled":true,"ports":[],"note":"a\"b\n"})", "ok"},
        {R"({"enabled":true,"ports":[],"note":5})",
         "invalid type: integer `5`, expected a string at line 1 column 35"},
        {R"("x")", "invalid type: string \"x\", expected struct Settings at line 1 column 3"},
        {"[true]", "invalid length 1, expected struct Settings with 4 elements at line 1 column 6"},
        {"[true,[],null,1,2]", "trailing characters at line 1 column 17"},
        // Syntax.
        {"", "EOF while parsing a value at line 1 column 0"},
        {"   ", "EOF while parsing a value at line 1 column 3"},
        {"{", "EOF while parsing an object at line 1 column 1"},
        {R"({"enabled" true})", "expected `:` at line 1 column 12"},
        {R"({"enabled":true,})", "trailing comma at line 1 column 17"},
        {R"({"enabled":true "ports":[]})", "expected `,` or `}` at line 1 column 17"},
        {R"({"enabled":true,"ports":[1 2]})", "expected `,` or `]` at line 1 column 28"},
        {R"({"enabled":true,"ports":[1,]})", "trailing comma at line 1 column 28"},
        {R"({enabled:true})", "key must be a string at line 1 column 2"},
        {R"({"enabled":true,"ports":[]} {})", "trailing characters at line 1 column 29"},
        {R"({"enabled":tru})", "expected ident at line 1 column 15"},
        {R"({"enabled":true,"ports":[],"x":01})", "invalid number at line 1 column 33"},
        {R"({"enabled":true,"ports":[],"x":1.})", "invalid number at line 1 column 34"},
        {R"({"enabled":true,"ports":[],"x":1e999})", "number out of range at line 1 column 36"},
        {R"({"enabled":true,"ports":[],"x":"a\q"})", "invalid escape at line 1 column 35"},
        {"{\"enabled\":true,\"ports\":[],\"x\":\"a\x01\"}",
         "control character (\\u0000-\\u001F) found while parsing a string at line 1 column 34"},
        {R"({"enabled":true,"ports":[],"x":"\ud800"})",
         "lone leading surrogate in hex escape at line 1 column 38"},
        {R"({"enabled":true,"ports":[],"x":"\ud83d\ude00\u00e9"})", "ok"},
        {"{\"enabled\":true,\"ports\":[],\"x\":\"\xff\"}",
         "invalid unicode code point at line 1 column 33"},
        {R"({"enabled":true,"ports":[],"x":"abc)",
         "EOF while parsing a string at line 1 column 35"},
    };
    for (const auto& c : cases) EXPECT_EQ(sample_error(c.text, c.unknown), c.message) << c.text;
}

// Truncated input is an Eof error. In "{} x" the missing field fails the record before the
// trailing text is looked at, so the category is Data. A complete record followed by junk is a
// Syntax error.
TEST(JsonReader, CategoriesAndDepth) {
    EXPECT_EQ(read_sample("{", UnknownKeys::Ignore).error().category, ErrorCategory::Eof);
    EXPECT_EQ(read_sample("{} x", UnknownKeys::Ignore).error().category, ErrorCategory::Data);
    EXPECT_EQ(read_sample(R"({"enabled":true,"ports":[]} x)", UnknownKeys::Ignore).error().category,
              ErrorCategory::Syntax);
    // Deep nesting in skipped values is fine; the skipper is not recursive.
    const std::string deep = R"({"enabled":true,"ports":[],"x":)" + std::string(100000, '[') +
                             std::string(100000, ']') + "}";
    EXPECT_EQ(sample_error(deep), "ok");
}

// Unlike a record, a map accepts repeated keys, and the later value wins, so "b" ends as "3".
TEST(JsonReader, MapsAndWords) {
    std::map<std::string, std::string> m;
    auto s = read_document(R"({"b":"1","a":"2","b":"3"})",
                           [&](Reader& r) { return read_map(r, m, read_string); });
    ASSERT_TRUE(s);
    EXPECT_EQ(m, (std::map<std::string, std::string>{{"a", "2"}, {"b", "3"}}));

    // A variant may be a bare string or a one-key object whose value is null. Matching is
    // case-sensitive, and i is only written on success, so the 99 never reaches kWords.
    constexpr std::string_view kWords[] = {"allow", "ask", "deny"};
    const auto word = [&](std::string_view text) -> std::string {
        std::size_t i = 99;
        auto st = read_document(text, [&](Reader& r) { return read_unit_variant(r, kWords, i); });
        return st ? std::string(kWords[i]) : st.error().text();
    };
    EXPECT_EQ(word(R"("ask")"), "ask");
    EXPECT_EQ(word(R"({"deny":null})"), "deny");
    EXPECT_EQ(word(R"("ALLOW")"),
              "unknown variant `ALLOW`, expected one of `allow`, `ask`, `deny` at line 1 column 7");
    EXPECT_EQ(word(R"({"deny":1})"), "invalid type: integer `1`, expected unit at line 1 column 9");
    EXPECT_EQ(word("1"), "expected value at line 1 column 1");

    // With two choices, the message reads "`a` or `b`" instead of "one of".
    constexpr std::string_view kTwo[] = {"a", "b"};
    std::size_t i = 0;
    auto two = read_document(R"("c")", [&](Reader& r) { return read_unit_variant(r, kTwo, i); });
    EXPECT_EQ(two.error().text(), "unknown variant `c`, expected `a` or `b` at line 1 column 3");

    // The offset is applied, so 08:00 at +08:00 is stored as 00:00 UTC.
    Timestamp t;
    auto dt = read_document(R"("2024-05-01T08:00:00+08:00")",
                            [&](Reader& r) { return read_date_time(r, t); });
    ASSERT_TRUE(dt);
    EXPECT_EQ(time_text(t), "2024-05-01T00:00:00Z");
}

/*
 * Checks the readers for stored files against exact outcomes: each case is either ok or the full
 * message with line and column, then one rich document per reader is decoded and its fields
 * compared. The cases pin down, per reader, which fields are required, which accept null, whether
 * unknown fields are dropped or refused, and how repeated keys, number ranges and number forms are
 * treated.
 */
#include <gtest/gtest.h>

#include <string>

#include "core/codecs/background_settings.hpp"
#include "core/codecs/candidate_settings.hpp"
#include "core/codecs/locale_file.hpp"
#include "core/codecs/pins_input.hpp"
#include "core/codecs/reach_file.hpp"
#include "core/codecs/skin_file.hpp"
#include "core/codecs/tips_file.hpp"

using namespace karvo::core;

namespace {

// "ok", or the reader's message with its position.
template <class Result>
std::string stored_outcome(const Result& r) {
    return r ? "ok" : r.error().text();
}

struct StoredCase {
    const char* text;
    const char* expected;  // "ok" or the whole message
};

// A complete token set; the skin tests reuse it for both the light and dark palettes.
const char* kTokens = R"({"bg":"#000000","bg_raise":"#111111","fg":"#ffffff","fg_muted":"#cccccc",)"
                      R"("accent":"#ff0000","line":"#222222","danger":"#ee0000"})";

// Appends extra just before the closing brace, so each extra must start with a comma; an empty
// extra gives the minimal valid skin.
std::string skin(const std::string& extra) {
    return std::string(R"({"id":"moss","name":"Moss","density":"compact","light":)") + kTokens +
           R"(,"dark":)" + kTokens + extra + "}";
}

}  // namespace

TEST(ReachFileCodec, Reading) {
    // Column counts the characters read on the line up to the fault: the x of the trailing case is
    // the sixteenth character, and empty text reports column 0. Out-of-range integers are invalid
    // values while floats are invalid types, a null target is refused, and a field repeated within
    // one record is an error.
    const StoredCase cases[] = {
        {R"({"records":{}})", "ok"},
        {R"({"records":[]})", "invalid type: sequence, expected a map at line 1 column 11"},
        {R"({"records":{"a":{"reachability":"reachable"},"b":{}}})",
         "missing field `reachability` at line 1 column 51"},
        {R"({"records":{"a":{"reachability":"Reachable"}}})",
         "unknown variant `Reachable`, expected one of `unknown`, `reachable`, `degraded`, "
         "`unreachable` at line 1 column 43"},
        {R"({"records":{"a":{"reachability":1}}})",
         "invalid type: integer `1`, expected enum Reachability at line 1 column 33"},
        {R"({"records":{"a":{"reachability":"unknown","failures":-1}}})",
         "invalid value: integer `-1`, expected u32 at line 1 column 55"},
        {R"({"records":{"a":{"reachability":"unknown","failures":1.0}}})",
         "invalid type: floating point `1.0`, expected u32 at line 1 column 56"},
        {R"({"records":{"a":{"reachability":"unknown","target":null}}})",
         "invalid type: null, expected a string at line 1 column 55"},
        {R"({"records":{"a":{"reachability":"unknown","reachability":"unknown"}}})",
         "duplicate field `reachability` at line 1 column 56"},
        {R"({"records":{}} x)", "trailing characters at line 1 column 16"},
        {"", "EOF while parsing a value at line 1 column 0"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(stored_outcome(deserialize_reach_file(c.text)), c.expected) << c.text;

    // Unknown keys at both levels are dropped; a repeated record key keeps the later record;
    // omitted fields take their defaults; times come out in UTC.
    const auto file = deserialize_reach_file(R"({"note":[1,{"x":{}}],"records":{
        "k":{"reachability":"degraded"},
        "a":{"reachability":"reachable","note":1,"failures":4294967295,"target":"h:1",
             "last_probe_at":"2024-05-01T08:00:00+08:00","last_success_at":null,"error":"e"},
        "k":{"reachability":"unreachable","error":null}}})");
    ASSERT_TRUE(file) << file.error().text();
    ASSERT_EQ(file->records.size(), 2u);
    // Records are ordered by key, so a comes first although k appears first in the text.
    EXPECT_EQ(file->records.begin()->first, "a");
    const auto& a = file->records.at("a");
    EXPECT_EQ(a.reachability, Reachability::Reachable);
    // The largest u32 value is kept whole.
    EXPECT_EQ(a.failures, 4294967295u);
    // The +08:00 offset is folded in, giving the same instant as the UTC seconds value.
    EXPECT_EQ(a.last_probe_at, Timestamp::from_seconds(1714521600));
    // A null optional time reads as absent.
    EXPECT_FALSE(a.last_success_at);
    EXPECT_EQ(a.error, "e");
    // The later k record wins, and its null error reads as the empty default, unlike the null
    // target refused above.
    EXPECT_EQ(file->records.at("k"), (ReachRecord{Reachability::Unreachable, {}, {}, 0, "", {}}));
}

TEST(TipsFileCodec, Reading) {
    // Both fields may be omitted and first_run_at may be null, but dismissed must be a list of
    // strings; an array document is read by position and must hold both fields.
    const StoredCase cases[] = {
        {"{}", "ok"},
        {R"({"note":1,"first_run_at":null})", "ok"},
        {R"({"dismissed":null})", "invalid type: null, expected a sequence at line 1 column 17"},
        {R"({"dismissed":[1]})",
         "invalid type: integer `1`, expected a string at line 1 column 15"},
        {R"({"first_run_at":"yesterday"})",
         "invalid value: string \"yesterday\", expected an RFC 3339 date-time at line 1 column 27"},
        {"[]", "invalid length 0, expected struct Saved with 2 elements at line 1 column 2"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(stored_outcome(deserialize_tips_file(c.text)), c.expected) << c.text;

    const auto state = deserialize_tips_file(
        R"({"first_run_at":"2024-05-01T08:00:00+08:00","dismissed":["discover","b","discover"]})");
    ASSERT_TRUE(state);
    EXPECT_EQ(state->first_run_at, Timestamp::from_seconds(1714521600));
    // Dismissed words are kept as a set, so the repeat collapses and the order is sorted.
    EXPECT_EQ(state->dismissed, (std::set<std::string>{"b", "discover"}));
}

TEST(CandidateSettingsCodec, Reading) {
    // Settings and its sweep plan refuse unknown fields, ports is required, and each port must be
    // an integer token within u16; 1e2 is reported as the float 100.0 although its value fits.
    // sweep may be omitted but not null, and at must be a string. In array form two elements
    // suffice, though the length message counts three.
    const StoredCase cases[] = {
        {R"({"enabled":true,"ports":[]})", "ok"},
        {R"({"enabled":true})", "missing field `ports` at line 1 column 16"},
        {R"({"enabled":true,"ports":[22.0]})",
         "invalid type: floating point `22.0`, expected u16 at line 1 column 29"},
        {R"({"enabled":true,"ports":[-1]})",
         "invalid value: integer `-1`, expected u16 at line 1 column 27"},
        {R"({"enabled":true,"ports":[70000]})",
         "invalid value: integer `70000`, expected u16 at line 1 column 30"},
        {R"({"enabled":true,"ports":[1e2]})",
         "invalid type: floating point `100.0`, expected u16 at line 1 column 28"},
        {R"({"enabled":true,"ports":[],"sweep":null})",
         "invalid type: null, expected struct SweepPlan at line 1 column 39"},
        {R"({"enabled":true,"ports":[],"sweep":{"every":1}})",
         "unknown field `every`, expected one of `enabled`, `at`, `list`, `ranges` at line 1 "
         "column 43"},
        {R"({"enabled":true,"ports":[],"extra":1})",
         "unknown field `extra`, expected one of `enabled`, `ports`, `sweep` at line 1 column 34"},
        {R"({"enabled":1,"ports":[]})",
         "invalid type: integer `1`, expected a boolean at line 1 column 12"},
        {R"({"enabled":true,"ports":[],"sweep":{"at":null}})",
         "invalid type: null, expected a string at line 1 column 45"},
        // Array forms: trailing values of the plan may be left off.
        {R"([true,[22]])", "ok"},
        {R"([true,[22],[]])", "ok"},
        {R"([true,[22],[true,"03:00"]])", "ok"},
        {R"([true,[22],[true,"03:00",null,["10.0.0.0/24"]]])", "ok"},
        {R"([true])",
         "invalid length 1, expected struct Settings with 3 elements at line 1 column 6"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(stored_outcome(deserialize_candidate_settings(c.text)), c.expected) << c.text;

    const auto plain =
        deserialize_candidate_settings(R"({"enabled":false,"ports":[80,22,80],"sweep":{}})");
    ASSERT_TRUE(plain);
    // Ports keep their order and their duplicates.
    EXPECT_EQ(plain->ports, (std::vector<std::uint16_t>{80, 22, 80}));
    // An empty sweep object equals the default plan, whose time is 00:00.
    EXPECT_EQ(plain->sweep, SweepPlan{});
    EXPECT_EQ(plain->sweep.at, "00:00");

    // No list and an empty list are different plans.
    const auto none = deserialize_candidate_settings(
        R"({"enabled":true,"ports":[65535],"sweep":{"enabled":true,"at":"03:30","list":null}})");
    const auto empty = deserialize_candidate_settings(
        R"({"enabled":true,"ports":[65535],"sweep":{"enabled":true,"at":"03:30","list":[]}})");
    ASSERT_TRUE(none && empty);
    // A null list is no list at all, while [] is a present empty list, and the two settings
    // compare unequal.
    EXPECT_FALSE(none->sweep.list);
    EXPECT_EQ(empty->sweep.list, std::vector<std::string>{});
    EXPECT_NE(*none, *empty);
}

TEST(PutInputCodec, Reading) {
    // Only pins is required; revision may be missing or null, and a pin's scheme may be null while
    // its section may not. Pin fields are strict and may not repeat, and revision takes any i64
    // but no float, string or boolean.
    const StoredCase cases[] = {
        {R"({"pins":[]})", "ok"},
        {R"({"revision":null,"pins":[{"capability_id":"1","scheme":null}]})", "ok"},
        {R"({"revision":7})", "missing field `pins` at line 1 column 14"},
        {R"({"pins":[{"capability_id":"1","section":null}]})",
         "invalid type: null, expected a string at line 1 column 44"},
        {R"({"pins":[{"capability_id":"1","pinned":true}]})",
         "unknown field `pinned`, expected one of `capability_id`, `scheme`, `section` at line 1 "
         "column 38"},
        {R"({"pins":[{"capability_id":"1"},{"scheme":"http"}]})",
         "missing field `capability_id` at line 1 column 48"},
        {R"({"pins":[{"capability_id":"1","capability_id":"2"}]})",
         "duplicate field `capability_id` at line 1 column 45"},
        {R"({"revision":-1,"pins":[]})", "ok"},
        {R"({"revision":9223372036854775807,"pins":[]})", "ok"},
        {R"({"revision":9223372036854775808,"pins":[]})",
         "invalid value: integer `9223372036854775808`, expected i64 at line 1 column 31"},
        {R"({"revision":1.5,"pins":[]})",
         "invalid type: floating point `1.5`, expected i64 at line 1 column 15"},
        {R"({"revision":"3","pins":[]})",
         "invalid type: string \"3\", expected i64 at line 1 column 15"},
        {R"({"revision":true,"pins":[]})",
         "invalid type: boolean `true`, expected i64 at line 1 column 16"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(stored_outcome(deserialize_put_input(c.text)), c.expected) << c.text;

    const auto input = deserialize_put_input(
        R"({"revision":-9223372036854775808,"pins":[{"capability_id":"bookmark:3","section":"work"}]})");
    ASSERT_TRUE(input);
    // The lowest i64 is read exactly.
    EXPECT_EQ(input->revision, INT64_MIN);
    // The missing scheme reads as empty.
    EXPECT_EQ(input->pins, (std::vector<PinInput>{{"bookmark:3", std::nullopt, "work"}}));
}

TEST(SkinFileCodec, Reading) {
    const std::string base = skin("");
    // A missing field is reported at the closing brace, column 10.
    const StoredCase cases[] = {
        {base.c_str(), "ok"},
        {R"({"id":"x"})", "missing field `name` at line 1 column 10"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(stored_outcome(deserialize_skin_file(c.text)), c.expected) << c.text;
    // Unlike the reach and tips files, a skin refuses unknown fields at the top and in patterns,
    // and needs string names, a list of patterns rather than null, an exact density word and a
    // full token set in each palette.
    const std::string refused[] = {
        skin(R"(,"note":1)"),
        skin(R"(,"patterns":[{"id":"arcs","name":{"en":1}}])"),
        skin(R"(,"patterns":[{"id":"arcs","name":{},"extra":1}])"),
        skin(R"(,"patterns":null)"),
        std::string(R"({"id":"m","name":"M","density":"Compact","light":)") + kTokens +
            R"(,"dark":)" + kTokens + "}",
        std::string(
            R"({"id":"m","name":"M","density":"compact","light":{"bg":"#000000"},"dark":)") +
            kTokens + "}",
    };
    for (const auto& text : refused) EXPECT_FALSE(deserialize_skin_file(text)) << text;

    // Pattern names form a sorted map whose repeated key keeps the later text; grain may be
    // negative or null.
    const auto read = deserialize_skin_file(skin(
        R"(,"patterns":[{"id":"arcs","name":{"en":"Arcs","en":"Arches","zh":"弧"},"grain":2.5},)"
        R"({"id":"flow","name":{},"grain":-1},{"id":"paper","name":{},"grain":null}])"));
    ASSERT_TRUE(read) << read.error().text();
    EXPECT_EQ(read->density, Density::Compact);
    EXPECT_EQ(read->light.danger, "#ee0000");
    ASSERT_EQ(read->patterns.size(), 3u);
    EXPECT_EQ(read->patterns[0].name,
              (std::map<std::string, std::string>{{"en", "Arches"}, {"zh", "弧"}}));
    EXPECT_EQ(read->patterns[0].grain, 2.5);
    EXPECT_EQ(read->patterns[1].grain, -1.0);
    EXPECT_FALSE(read->patterns[2].grain);
    // With no patterns field the list is empty.
    EXPECT_TRUE(deserialize_skin_file(base)->patterns.empty());
}

TEST(LocaleFileCodec, Reading) {
    // A locale needs all four fields, refuses unknown ones, and its strings must be an object.
    const StoredCase cases[] = {
        {R"({"id":"en","name":"English","strings":{},"queries":{}})", "ok"},
        {R"({"id":"en","name":"English","strings":{}})",
         "missing field `queries` at line 1 column 41"},
        {R"({"id":"en","name":"English","strings":[],"queries":{}})",
         "invalid type: sequence, expected a map at line 1 column 38"},
        {R"({"id":"en","name":"English","strings":{},"queries":{},"x":1})",
         "unknown field `x`, expected one of `id`, `name`, `strings`, `queries` at line 1 column "
         "57"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(stored_outcome(deserialize_locale_file(c.text)), c.expected) << c.text;

    // Values are not typed here, and the later of a repeated key wins at every depth.
    const auto read = deserialize_locale_file(
        R"({"id":"en","name":"English","strings":{"key":1,"title":"A","title":"B"},)"
        R"("queries":{"web":["a",{"x":1,"x":[null,true,-2,0.5]}]}})");
    ASSERT_TRUE(read) << read.error().text();
    // strings keeps any JSON value, so the integer stays an integer.
    EXPECT_EQ(read->strings.at("key"), 1);
    EXPECT_EQ(read->strings.at("title"), "B");
    // dump() is compact, and the inner x shows the later duplicate kept even inside an array.
    EXPECT_EQ(read->queries.at("web").dump(), R"(["a",{"x":[null,true,-2,0.5]}])");
}

TEST(BackgroundSettingsCodec, Reading) {
    // image may be null and kind is not checked against a list, but strength is required and must
    // fit u32, 4294967296 being one past its top; an image needs mime and hash and refuses unknown
    // fields.
    const StoredCase cases[] = {
        {R"({"revision":1,"kind":"image","pattern":"arcs","strength":100,"image":null})", "ok"},
        {R"({"revision":1,"kind":"odd","pattern":"arcs","strength":100})", "ok"},
        {R"({"revision":1,"kind":"none","pattern":"arcs"})",
         "missing field `strength` at line 1 column 45"},
        {R"({"revision":1,"kind":"none","pattern":"arcs","strength":4294967296})",
         "invalid value: integer `4294967296`, expected u32 at line 1 column 66"},
        {R"({"revision":1,"kind":"none","pattern":"arcs","strength":1,"image":{"mime":"image/png"}})",
         "missing field `hash` at line 1 column 86"},
        {R"({"revision":1,"kind":"none","pattern":"arcs","strength":1,"image":{"mime":"a","hash":"b","size":1}})",
         "unknown field `size`, expected one of `mime`, `hash`, `width`, `height` at line 1 column "
         "95"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(stored_outcome(deserialize_background_settings(c.text)), c.expected) << c.text;

    const auto read = deserialize_background_settings(
        R"({"image":{"mime":"image/png","hash":"ab","width":640},"strength":30,"pattern":"flow",)"
        R"("kind":"image","revision":9})");
    ASSERT_TRUE(read);
    // Fields may come in any order; the missing height reads as empty.
    EXPECT_EQ(read->image, (Image{"image/png", "ab", 640u, std::nullopt}));
    EXPECT_EQ(read->revision, 9u);
}

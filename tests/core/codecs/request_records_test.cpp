/*
 * Tests the request readers: deserialize_host_choice reads a JSON object tagged by its mode field
 * into a HostChoice variant, read_policy_word reads one exact policy word, and json::read_array
 * reads a list through a per-element reader. Outcomes are compared as ok or the error message;
 * refused data must be a Data fault, while malformed text is a Syntax fault.
 */
#include <gtest/gtest.h>

#include <string>

#include "core/codecs/host_choice.hpp"
#include "core/codecs/policy_word.hpp"
#include "core/json/values.hpp"

using namespace karvo::core;

namespace {

struct RequestCase {
    const char* text;
    const char* expected;  // "ok" or the message without its position
};

// The bare message, without a position.
std::string request_outcome(const json::Result<HostChoice>& r) {
    return r ? "ok" : r.error().message;
}

}  // namespace

TEST(HostChoiceReader, Variants) {
    // Auto and keep ignore fields they do not use, even nested ones, and the mode may come after
    // the data fields.
    EXPECT_EQ(deserialize_host_choice(R"({"mode":"auto","entity_id":"5"})"),
              HostChoice{HostChoice::Auto{}});
    EXPECT_EQ(deserialize_host_choice(R"({"x":[1,{}],"mode":"keep","label":null})"),
              HostChoice{HostChoice::Keep{}});
    EXPECT_EQ(deserialize_host_choice(R"({"entity_id":"5","mode":"entity"})"),
              HostChoice{HostChoice::Entity{"5"}});
    // A repeated label keeps the later value.
    EXPECT_EQ(deserialize_host_choice(R"({"mode":"new","label":"a","label":"NAS"})"),
              HostChoice{HostChoice::New{"NAS"}});
    // A repeated "mode" keeps its last word, as in a value read whole.
    EXPECT_EQ(deserialize_host_choice(R"({"mode":"bogus","mode":"auto"})"),
              HostChoice{HostChoice::Auto{}});

    // Entity mode refuses a field it does not declare, mode words are case-sensitive, each
    // variant's fields are required and typed, and a document that is not an object names the
    // enum.
    const RequestCase refused[] = {
        {R"({"mode":"entity","entity_id":"5","label":"x"})",
         "unknown field `label`, expected `entity_id`"},
        {R"({"mode":"Entity","entity_id":"5"})",
         "unknown variant `Entity`, expected one of `auto`, `keep`, `entity`, `new`"},
        {R"({"mode":"new"})", "missing field `label`"},
        {R"({"mode":"entity","entity_id":5})", "invalid type: integer `5`, expected a string"},
        {R"({"label":"x"})", "missing field `mode`"},
        {R"({"mode":null})", "invalid type: null, expected a string"},
        {R"("auto")", "invalid type: string \"auto\", expected internally tagged enum HostChoice"},
        {"null", "invalid type: null, expected internally tagged enum HostChoice"},
        {"[1]", "invalid type: sequence, expected internally tagged enum HostChoice"},
    };
    for (const auto& c : refused) {
        const auto r = deserialize_host_choice(c.text);
        EXPECT_EQ(request_outcome(r), c.expected) << c.text;
        if (!r) {
            EXPECT_EQ(r.error().category, json::ErrorCategory::Data) << c.text;
        }
    }
    // Text that is not JSON stays a syntax fault.
    const auto broken = deserialize_host_choice(R"({"mode":"auto",})");
    ASSERT_FALSE(broken);
    EXPECT_EQ(broken.error().category, json::ErrorCategory::Syntax);
}

TEST(PolicyWordReader, ExactWordsOnly) {
    // read_document runs the callback on the whole text; its error text carries the line and
    // column, here column 7, the closing quote of the seven-character token.
    const auto read = [](std::string_view text) -> std::string {
        ServicePolicy policy{};
        auto s =
            json::read_document(text, [&](json::Reader& r) { return read_policy_word(r, policy); });
        if (!s) return s.error().text();
        return std::string(policy_text(policy));
    };
    EXPECT_EQ(read(R"("allow")"), "allow");
    EXPECT_EQ(read(R"( "ask" )"), "ask");
    // A unicode escape is decoded before the word is matched.
    EXPECT_EQ(read(R"("de\u006ey")"), "deny");
    EXPECT_EQ(read(R"("Allow")"),
              "unknown variant `Allow`, expected one of `allow`, `ask`, `deny` at line 1 column 7");
    EXPECT_EQ(read(R"("block")"),
              "unknown variant `block`, expected one of `allow`, `ask`, `deny` at line 1 column 7");
    EXPECT_EQ(read("1"),
              "invalid type: integer `1`, expected enum ServicePolicy at line 1 column 1");
}

TEST(RequestFieldKinds, ListsRefuseAnyWrongElement) {
    const auto ports = [](std::string_view text) {
        std::vector<std::uint16_t> out;
        return json::read_document(
                   text, [&](json::Reader& r) { return json::read_array(r, out, json::read_u16); })
            .has_value();
    };
    // Each element must be an integer from 0 to 65535; one bad element, whether out of range, a
    // float, a string or a null, refuses the whole read, as does a null list.
    EXPECT_TRUE(ports("[]"));
    EXPECT_TRUE(ports("[0,65535]"));
    for (const char* bad : {"[65536]", "[-1]", "[80.5]", "[\"80\"]", "[80,null]", "null"})
        EXPECT_FALSE(ports(bad)) << bad;

    const auto ids = [](std::string_view text) {
        std::vector<std::int64_t> out;
        return json::read_document(
                   text, [&](json::Reader& r) { return json::read_array(r, out, json::read_i64); })
            .has_value();
    };
    // The full i64 range is accepted, but one past it and number forms with a fraction or an
    // exponent are refused even when their value is whole.
    EXPECT_TRUE(ids("[-9223372036854775808,9223372036854775807]"));
    for (const char* bad : {"[9223372036854775808]", "[1.0]", "[1e3]"})
        EXPECT_FALSE(ids(bad)) << bad;
}

/*
 * Tests parse_entry_input on raw request bodies. Every refusal uses status 400 with no current
 * observation, and the checks run in order: invalid JSON first, then any pin field anywhere, then
 * shape errors. A body with only url gives the auto host choice and nothing else. A repeated key
 * keeps its last value, extra fields under auto are ignored, and key order inside host does not
 * matter.
 */
#include "src/entries/entry_input.hpp"

#include <gtest/gtest.h>

#include <string>
#include <variant>

namespace karvo {
namespace {

struct Refused {
    const char* body;
    const char* code;
};

TEST(EntryInput, RefusalsComeInRuleOrder) {
    // A pin key wins over a null value, a non-string url or a nested position; each of these still
    // gives pin_forbidden rather than bad_request.
    const Refused cases[] = {
        {"", "bad_json"},
        {R"({"url": "ssh://nas.local")", "bad_json"},
        {R"({"url": "ssh://a"} x)", "bad_json"},
        {R"({"url": "ssh://a", "pin": null})", "pin_forbidden"},
        {R"({"capability_pin": 1})", "pin_forbidden"},
        {R"({"url": 5, "host_pin": "x"})", "pin_forbidden"},
        {R"({"url": "ssh://a", "host": {"mode": "new", "label": "x", "host_pin": "p"}})",
         "pin_forbidden"},
        {R"({"url": "ssh://a", "host": {"mode": "entity", "entity_id": "1", "label": "x"}})",
         "bad_request"},
        {R"({"url": "ssh://a", "host": null})", "bad_request"},
        {R"({"url": "ssh://a", "host": {"mode": "other"}})", "bad_request"},
        {R"({"url": "ssh://a", "host": {"mode": "new"}})", "bad_request"},
        {R"({"url": "ssh://a", "extra": 1})", "bad_request"},
        {R"({"name": "x"})", "bad_request"},
        {R"({"url": "ssh://a", "follow": "yes"})", "bad_request"},
        {R"(["ssh://a"])", "bad_request"},
    };
    // The bad_request cases are a label given with entity mode, a null host, an unknown mode, new
    // without a label, an unknown top-level key, a missing url, a non-boolean follow and a
    // top-level array.
    for (const auto& c : cases) {
        auto input = parse_entry_input(c.body);
        ASSERT_FALSE(input) << c.body;
        EXPECT_EQ(input.error().code, c.code) << c.body;
        EXPECT_EQ(input.error().status, 400) << c.body;
        EXPECT_FALSE(input.error().current) << c.body;
        if (input.error().code == "bad_json") {
            EXPECT_EQ(input.error().message, "请求不是合法的 JSON");
        }
        if (input.error().code == "pin_forbidden") {
            EXPECT_EQ(input.error().message, "pin 由服务端分配，请求里不能出现");
        }
    }
}

TEST(EntryInput, OnlyUrlGivesAutoAndNothingElse) {
    auto input = parse_entry_input(R"({"url": "ssh://nas.local"})");
    ASSERT_TRUE(input);
    EXPECT_EQ(input->url, "ssh://nas.local");
    EXPECT_TRUE(std::holds_alternative<core::HostChoice::Auto>(input->host.choice));
    EXPECT_FALSE(input->name);
    EXPECT_FALSE(input->kind);
    EXPECT_FALSE(input->alias);
    EXPECT_FALSE(input->follow);
}

TEST(EntryInput, LastRepeatedKeyWinsAndExtrasOfAutoAreIgnored) {
    auto input = parse_entry_input(
        R"({"url": "ssh://a", "url": "ssh://b", "name": null, "follow": false,
            "host": {"mode": "auto", "label": "ignored"}})");
    ASSERT_TRUE(input) << input.error().message;
    EXPECT_EQ(input->url, "ssh://b");
    EXPECT_FALSE(input->name);
    EXPECT_EQ(input->follow, false);
    EXPECT_TRUE(std::holds_alternative<core::HostChoice::Auto>(input->host.choice));

    auto made = parse_entry_input(R"({"url": "ssh://a", "host": {"label": "NAS", "mode": "new"}})");
    ASSERT_TRUE(made);
    EXPECT_EQ(std::get<core::HostChoice::New>(made->host.choice).label, "NAS");
}

}  // namespace
}  // namespace karvo

/*
 * Checks the JSON text the server writes. One test covers the pretty form of a record filled
 * through the json_write_*_entry helpers. Another covers the compact error bodies from
 * world_error_reply, api_error_reply and reject_reply, plus the plain-text body-limit answer. The
 * expected strings show the pretty record keeping insertion order, while compact bodies sort their
 * keys.
 */
#include "src/http/json_reply.hpp"

#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <string>

#include "src/http/error_replies.hpp"

namespace karvo {
namespace {

TEST(JsonText, PrettyFormIndentsTwoSpaces) {
    JsonRecord record;
    json_write_str_entry(record, "reachability", "reachable");
    // Fractional seconds print as three digits.
    json_write_time_entry(record, "last_probe_at", core::Timestamp{1714550400, 500000000});
    // A nullopt time or int still writes its key, with null as the value, instead of dropping it.
    json_write_time_entry(record, "last_success_at", std::nullopt);
    json_write_number_entry(record, "failures", 0);
    json_write_int_entry(record, "width", std::nullopt);
    // The std::map's own ordering puts a before b in the output, whatever order the pairs were
    // given in.
    json_write_map_entry(record, "strings",
                         std::map<std::string, std::string>{{"b", "2"}, {"a", "1"}});
    // Empty containers print on one line as [] and {}, not opened over two lines like filled ones.
    record["list"] = JsonRecord::array({1, JsonRecord::array()});
    record["empty"] = JsonRecord::object();
    EXPECT_EQ(write_json_pretty(record),
              "{\n"
              "  \"reachability\": \"reachable\",\n"
              "  \"last_probe_at\": \"2024-05-01T08:00:00.500Z\",\n"
              "  \"last_success_at\": null,\n"
              "  \"failures\": 0,\n"
              "  \"width\": null,\n"
              "  \"strings\": {\n"
              "    \"a\": \"1\",\n"
              "    \"b\": \"2\"\n"
              "  },\n"
              "  \"list\": [\n"
              "    1,\n"
              "    []\n"
              "  ],\n"
              "  \"empty\": {}\n"
              "}");
}

// Compact bodies sort their keys: id lands before message and state after it, and the nested state
// object is sorted too.
TEST(JsonReply, ErrorShapes) {
    struct Case {
        Response response;
        std::uint16_t status;
        const char* body;
    };
    const Case cases[] = {
        {world_error_reply(400, "bad id"), 400, R"({"error":"bad id"})"},
        {api_error_reply({409, "duplicate", "已存在", std::nullopt, JsonValue(12)}), 409,
         R"({"error":"duplicate","id":12,"message":"已存在"})"},
        {api_error_reply({409, "stale", "m", JsonValue{{"b", 1}, {"a", 2}}, std::nullopt}), 409,
         R"({"error":"stale","message":"m","state":{"a":2,"b":1}})"},
        {reject_reply({400, "bad_host", "m", std::nullopt}), 400,
         R"({"error":"bad_host","message":"m"})"},
        {reject_reply({409, "stale", "m", CurrentState{42, std::nullopt}}), 409,
         R"({"error":"stale","message":"m","observation_id":null,"revision":42})"},
        {reject_reply({409, "stale", "m", CurrentState{42, core::ObservationId(7)}}), 409,
         R"({"error":"stale","message":"m","observation_id":"7","revision":42})"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.response.status, c.status);
        EXPECT_EQ(c.response.body, c.body);
        EXPECT_EQ(c.response.header("content-type"), "application/json");
    }
    // The body-limit answer is the only plain-text reply here, with its own charset parameter.
    const Response limit = body_limit_reply();
    EXPECT_EQ(limit.status, 413);
    EXPECT_EQ(limit.body, "Failed to buffer the request body: length limit exceeded");
    EXPECT_EQ(limit.header("content-type"), "text/plain; charset=utf-8");
}

}  // namespace
}  // namespace karvo

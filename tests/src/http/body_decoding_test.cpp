/*
 * Checks how JSON request bodies are taken in or turned away. is_json_media_type is tested on its
 * own first. decode_json_body then runs with read_policy_body_into on requests built by
 * body_request, and each failure is checked for its status and the start of its text. Refusals
 * come in a fixed order: content type (415), then syntax (400), then the shape of the record
 * (422), each with a plain-text body. Deep nesting only fails where a typed field reads it. The
 * last test covers the JSON error replies of handlers that decode bodies themselves.
 */
#include "src/http/body_decoding.hpp"

#include <gtest/gtest.h>

#include "core/codecs/pins_input.hpp"
#include "src/api/policy/policy_routes.hpp"

namespace karvo {
namespace {

namespace json = core::json;

// Builds a PUT to the policy route. A nullopt type leaves the content-type header out entirely,
// which the first 415 row depends on.
Request body_request(std::optional<std::string> content_type, std::string body) {
    Request r;
    r.method = "PUT";
    r.path = "/api/policies";
    if (content_type) r.headers.push_back({"content-type", *content_type});
    r.body = std::move(body);
    return r;
}

}  // namespace

// Matching ignores case, spaces around the type and any parameters. Any application subtype ending
// in +json passes if a name comes before the suffix, so json must be the whole subtype or its
// suffix.
TEST(BodyDecoding, JsonMediaTypes) {
    for (const char* type :
         {"application/json", "Application/JSON; charset=utf-8", " application/json ;x=1",
          "application/problem+json", "application/vnd.karvo+json"})
        EXPECT_TRUE(is_json_media_type(type)) << type;
    for (const char* type : {"", "text/json", "application/jsonx", "application/+json",
                             "application/json-patch", "text/plain", "multipart/form-data"})
        EXPECT_FALSE(is_json_media_type(type)) << type;
    // An absent header is refused, just like an empty one.
    EXPECT_FALSE(is_json_media_type(std::nullopt));
}

// Rows run from the earliest refusal to success, so each one shows which check fires first. A
// valid record sent as text/plain still gets 415, not a decode.
TEST(BodyDecoding, FrameworkAnswersInOrder) {
    struct Case {
        std::optional<std::string> type;
        std::string body;
        int status;             // 0 when the record decodes
        std::string body_text;  // the start of the answer's text
    };
    const std::string json_type = "application/json";
    // Only prefixes are compared. Some rows pin the whole message with its line and column, others
    // only its start. Unknown keys such as extra decode however deeply they nest, but a repeated
    // known key does not.
    const Case cases[] = {
        {std::nullopt, "", 415, "Expected request with `Content-Type: application/json`"},
        {"text/plain", R"({"service_type":"http","policy":"allow"})", 415, "Expected request"},
        {json_type, "", 400,
         "Failed to parse the request body as JSON: EOF while parsing a value at line 1 column 0"},
        {json_type, "  \n ", 400, "Failed to parse the request body as JSON: EOF"},
        {json_type, "{} {}", 400,
         "Failed to parse the request body as JSON: trailing characters at line 1 column 4"},
        {json_type, R"({"policy":"allow",})", 400, "Failed to parse the request body as JSON: "},
        {json_type, R"({"service_type":"http","policy":"ALLOW"})", 422,
         "Failed to deserialize the JSON body into the target type: unknown variant `ALLOW`, "
         "expected one of `allow`, `ask`, `deny` at line 1 column 39"},
        {json_type, R"({"service_type":"http","policy":"block"})", 422,
         "Failed to deserialize the JSON body into the target type: unknown variant `block`"},
        {json_type, R"({"policy":"ask"})", 422,
         "Failed to deserialize the JSON body into the target type: missing field `service_type`"},
        {json_type, R"({"service_type":"a","service_type":"b","policy":"ask"})", 422,
         "Failed to deserialize the JSON body into the target type: duplicate field"},
        {json_type, R"({"service_type":"http","policy":"ask","extra":[1,{"x":2}]})", 0, ""},
        {"application/merge-patch+json", R"({"service_type":"h","policy":"deny","entity_id":null})",
         0, ""},
    };
    for (const auto& c : cases) {
        const auto decoded =
            decode_json_body<PolicyBody>(body_request(c.type, c.body), read_policy_body_into);
        // Success rows use status 0. The error body is streamed only to explain a failed
        // expectation.
        if (c.status == 0) {
            EXPECT_TRUE(decoded) << c.body << " -> " << decoded.error().body;
            continue;
        }
        ASSERT_FALSE(decoded) << c.body;
        EXPECT_EQ(decoded.error().status, c.status) << c.body;
        EXPECT_TRUE(decoded.error().body.starts_with(c.body_text))
            << c.body << " -> " << decoded.error().body;
        // Every refusal is plain text, whatever its status.
        EXPECT_EQ(decoded.error().header("content-type"), kPlainTextType);
    }
    // Key order in the body does not matter, and entity_id comes back as the string sent.
    const auto ok = decode_json_body<PolicyBody>(
        body_request(json_type, R"({"entity_id":"42","policy":"deny","service_type":"ssh"})"),
        read_policy_body_into);
    ASSERT_TRUE(ok);
    EXPECT_EQ(ok->policy, core::ServicePolicy::Deny);
    EXPECT_EQ(ok->entity_id, "42");
}

TEST(BodyDecoding, DeepValues) {
    // 5000 opening brackets, then 5000 closing ones: a valid array nested 5000 levels deep.
    const std::string deep = std::string(5000, '[') + std::string(5000, ']');
    // In an ignored key only the syntax is checked; in a typed field it is the wrong type.
    EXPECT_TRUE(decode_json_body<PolicyBody>(
        body_request("application/json",
                     R"({"policy":"ask","service_type":"x","note":)" + deep + "}"),
        read_policy_body_into));
    // The same array as service_type is valid syntax of the wrong type, so the status is 422, not
    // 400.
    const auto typed = decode_json_body<PolicyBody>(
        body_request("application/json", R"({"policy":"ask","service_type":)" + deep + "}"),
        read_policy_body_into);
    ASSERT_FALSE(typed);
    EXPECT_EQ(typed.error().status, 422);
    // Only the opening half of the array and no closing brace: broken syntax, so 400 even though
    // no typed field is involved.
    const auto cut = decode_json_body<PolicyBody>(
        body_request("application/json", R"({"policy":"ask","note":)" + deep.substr(0, 5000)),
        read_policy_body_into);
    ASSERT_FALSE(cut);
    EXPECT_EQ(cut.error().status, 400);
}

// Handlers that decode their own bodies answer in JSON with an error code and a message. The
// non-ASCII message is copied into the body as it stands, without escapes.
TEST(BodyDecoding, OwnDecodingAnswers) {
    const Response bad = bad_request_reply("需要 pins 列表");
    EXPECT_EQ(bad.status, 400);
    EXPECT_EQ(bad.body, R"({"error":"bad_request","message":"需要 pins 列表"})");
    // A Reject with no current state gives the same two-key shape under its own error code.
    const Reject reject = bad_json_reject("bad body");
    EXPECT_EQ(reject_reply(reject).body, R"({"error":"bad_json","message":"bad body"})");
    // Own decoding refuses trailing text like the framework does.
    EXPECT_FALSE(core::deserialize_put_input(R"({"pins":[]} {})"));
}

}  // namespace karvo

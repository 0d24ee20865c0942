/*
 * Checks the pure helpers behind bookmark requests. check_bookmark_label trims a display name and
 * limits its length, and bookmark_page_url reduces an http or https address to a page form.
 * read_bookmark_input turns a JSON body into checked fields or into a 400 response with an error
 * code, and duplicate_bookmark_error builds the 409 answer. Results are expected-like values, read
 * with value() on success and error() on refusal.
 */
#include "src/bookmarks/bookmark_input.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/json/json_text.hpp"

namespace karvo {
namespace {

TEST(BookmarkInput, Labels) {
    // Eighty copies of a three-byte UTF-8 character make 240 bytes, so the 80 limit counts
    // characters, not bytes; adding one more character is refused.
    const std::string han80 = [] {
        std::string s;
        for (int i = 0; i < 80; ++i) s += "书";
        return s;
    }();
    EXPECT_EQ(check_bookmark_label(han80).value(), han80);
    EXPECT_FALSE(check_bookmark_label(han80 + "书"));
    // A tab inside the label is refused, while tabs at the ends are trimmed, as shown below.
    EXPECT_FALSE(check_bookmark_label("a\tb"));
    EXPECT_FALSE(
        check_bookmark_label("a\xC2\x85"
                             "b"));
    EXPECT_EQ(check_bookmark_label("\tNAS box\t").value(), "NAS box");
    // A label of only whitespace trims to nothing and is accepted as absent, not refused.
    EXPECT_EQ(check_bookmark_label("   ").value(), std::nullopt);
    EXPECT_EQ(check_bookmark_label(std::nullopt).value(), std::nullopt);
    // A trailing DEL byte is refused, and the fixed refusal message is checked here.
    EXPECT_EQ(check_bookmark_label("x\x7f").error().message, "名称最多 80 个字，不能含控制字符");
}

TEST(BookmarkInput, PageUrl) {
    // The host is lowercased, the default https port 443 is removed and the fragment is dropped; a
    // bare host gains a trailing slash, as the next line shows.
    EXPECT_EQ(bookmark_page_url("https://Printer:443/a#top"), "https://printer/a");
    EXPECT_EQ(bookmark_page_url("http://nas"), "http://nas/");
    // Only http and https count as page addresses; other schemes and text without a scheme give
    // std::nullopt.
    EXPECT_EQ(bookmark_page_url("ftp://nas/"), std::nullopt);
    EXPECT_EQ(bookmark_page_url("ssh://nas"), std::nullopt);
    EXPECT_EQ(bookmark_page_url("nas"), std::nullopt);
}

TEST(BookmarkInput, Bodies) {
    struct Case {
        std::string body;
        std::string code;
    };
    // Unreadable or non-object JSON, trailing text, wrong field types, unknown or repeated keys
    // and a missing url give bad_request. An unusable url gives bad_url, and a control character
    // in name or alias gives bad_name.
    const std::vector<Case> refused = {
        {"", "bad_request"},
        {"{\"url\": 5}", "bad_request"},
        {"{\"url\": \"http://a/\", \"id\": \"x\"}", "bad_request"},
        {"{\"url\": \"http://a/\", \"url\": \"http://b/\"}", "bad_request"},
        {"[\"http://a/\"]", "bad_request"},
        {"{\"url\": \"http://a/\"} x", "bad_request"},
        {"{\"name\": \"x\"}", "bad_request"},
        {"{\"url\": \"http://a/\", \"name\": 3}", "bad_request"},
        {"{\"url\": \"a\"}", "bad_url"},
        {"{\"url\": \"http://a/\", \"name\": \"a\\tb\"}", "bad_name"},
        {"{\"url\": \"http://a/\", \"alias\": \"a\\u0000b\"}", "bad_name"},
    };
    for (const auto& c : refused) {
        auto read = read_bookmark_input(c.body);
        ASSERT_FALSE(read) << c.body;
        EXPECT_EQ(read.error().status, 400);
        const JsonValue body = JsonValue::parse(read.error().body);
        EXPECT_EQ(body["error"], c.code) << c.body;
        // Only the bad_request message is compared; the other codes are checked by their error
        // field alone.
        if (c.code == "bad_request") {
            EXPECT_EQ(body["message"], "需要 url，可选 name、alias、icon");
        }
    }
    const std::string hash(64, 'a');
    // The accepted body shows the cleanup: url is trimmed, a blank name falls back to the host, an
    // empty alias becomes absent, and a 64-character lowercase hash is kept as the icon.
    auto fields = read_bookmark_input(R"({"url": " http://printer/ ", "name": "   ", "alias": "",
                                          "icon": ")" +
                                      hash + "\"}")
                      .value();
    EXPECT_EQ(fields.url.url, "http://printer/");
    EXPECT_EQ(fields.name, "printer");
    EXPECT_EQ(fields.alias, std::nullopt);
    EXPECT_EQ(fields.icon, hash);
    // An uppercase, 63-character or empty icon is silently dropped rather than causing the whole
    // body to be refused.
    for (const std::string& bad : {std::string(64, 'A'), std::string(63, 'a'), std::string()}) {
        auto dropped =
            read_bookmark_input(R"({"url": "http://p/", "icon": ")" + bad + "\"}").value();
        EXPECT_EQ(dropped.icon, std::nullopt) << bad;
    }
    // Explicit nulls for name and icon are accepted as absent fields.
    EXPECT_TRUE(read_bookmark_input(R"({"url": "http://p/", "name": null, "icon": null})"));
}

TEST(BookmarkInput, DuplicateAnswer) {
    // Keys come out in alphabetical order, and the id of the bookmark already holding the address
    // is echoed back.
    const Response r = duplicate_bookmark_error("abc");
    EXPECT_EQ(r.status, 409);
    EXPECT_EQ(r.body, R"({"error":"duplicate","id":"abc","message":"已经有这个地址的书签"})");
}

}  // namespace
}  // namespace karvo

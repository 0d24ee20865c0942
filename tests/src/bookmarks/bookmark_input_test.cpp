#include "src/bookmarks/bookmark_input.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/json/json_text.hpp"

namespace karvo {
namespace {

TEST(BookmarkInput, UrlRules) {
    struct Case {
        std::string text;
        std::string message;  // empty: accepted
    };
    const std::string path_4096 = "http://h/" + std::string(4096 - 9, 'a');
    const std::vector<Case> cases = {
        {" http://192.168.1.20/ ", ""},
        {"http://192.168.1.20/a b", "地址里不能有空白或控制字符"},
        {"http://h/\x01", "地址里不能有空白或控制字符"},
        {"http://h/\u3000x", "地址里不能有空白或控制字符"},
        {"  \t", "需要地址"},
        {path_4096, ""},
        {" " + path_4096 + " ", ""},
        {path_4096 + "a", "地址太长"},
        {"printer:631", "地址缺少主机"},
        {"mailto:a@b.c", "地址缺少主机"},
        {"192.168.1.20:8080", "地址格式不对，需要 协议://主机"},
        {"printer", "地址格式不对，需要 协议://主机"},
        {"JavaScript://x/alert(1)", "这个协议不能做书签"},
        {"file:///etc/passwd", "这个协议不能做书签"},
        {"about://blank", "这个协议不能做书签"},
        {"data://x/y", "这个协议不能做书签"},
        {"smb://nas/share/dir", ""},
        {"ssh://admin@nas", ""},
        {"ssh://admin:@nas", ""},
        {"ssh://admin:pw@nas", "地址里不能带密码"},
        {"foo://", "地址缺少主机"},
    };
    for (const auto& c : cases) {
        auto parsed = parse_bookmark_url(c.text);
        if (c.message.empty()) {
            EXPECT_TRUE(parsed) << c.text << ": " << parsed.error().message;
        } else {
            ASSERT_FALSE(parsed) << c.text;
            EXPECT_EQ(parsed.error().code, "bad_url");
            EXPECT_EQ(parsed.error().message, c.message) << c.text;
        }
    }
    const auto typed = parse_bookmark_url(" HTTP://Printer/Path ").value();
    EXPECT_EQ(typed.url, "HTTP://Printer/Path");
    EXPECT_EQ(typed.scheme, "http");
    EXPECT_EQ(typed.host, "printer");
    const auto ssh = parse_bookmark_url("ssh://Backup:2222").value();
    EXPECT_EQ(ssh.scheme, "ssh");
    EXPECT_EQ(ssh.host, "backup");
    EXPECT_EQ(parse_bookmark_url("http://[FD00::5]:8080/").value().host, "fd00::5");
}

TEST(BookmarkInput, Labels) {
    const std::string han80 = [] {
        std::string s;
        for (int i = 0; i < 80; ++i) s += "书";
        return s;
    }();
    EXPECT_EQ(check_bookmark_label(han80).value(), han80);
    EXPECT_FALSE(check_bookmark_label(han80 + "书"));
    EXPECT_FALSE(check_bookmark_label("a\tb"));
    EXPECT_FALSE(
        check_bookmark_label("a\xC2\x85"
                             "b"));
    EXPECT_EQ(check_bookmark_label("\tNAS box\t").value(), "NAS box");
    EXPECT_EQ(check_bookmark_label("   ").value(), std::nullopt);
    EXPECT_EQ(check_bookmark_label(std::nullopt).value(), std::nullopt);
    EXPECT_EQ(check_bookmark_label("x\x7f").error().message, "名称最多 80 个字，不能含控制字符");
}

TEST(BookmarkInput, PageUrl) {
    EXPECT_EQ(bookmark_page_url("https://Printer:443/a#top"), "https://printer/a");
    EXPECT_EQ(bookmark_page_url("http://nas"), "http://nas/");
    EXPECT_EQ(bookmark_page_url("ftp://nas/"), std::nullopt);
    EXPECT_EQ(bookmark_page_url("ssh://nas"), std::nullopt);
    EXPECT_EQ(bookmark_page_url("nas"), std::nullopt);
}

TEST(BookmarkInput, Bodies) {
    struct Case {
        std::string body;
        std::string code;
    };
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
        if (c.code == "bad_request") {
            EXPECT_EQ(body["message"], "需要 url，可选 name、alias、icon");
        }
    }
    const std::string hash(64, 'a');
    auto fields = read_bookmark_input(R"({"url": " http://printer/ ", "name": "   ", "alias": "",
                                          "icon": ")" +
                                      hash + "\"}")
                      .value();
    EXPECT_EQ(fields.url.url, "http://printer/");
    EXPECT_EQ(fields.name, "printer");
    EXPECT_EQ(fields.alias, std::nullopt);
    EXPECT_EQ(fields.icon, hash);
    for (const std::string& bad : {std::string(64, 'A'), std::string(63, 'a'), std::string()}) {
        auto dropped =
            read_bookmark_input(R"({"url": "http://p/", "icon": ")" + bad + "\"}").value();
        EXPECT_EQ(dropped.icon, std::nullopt) << bad;
    }
    EXPECT_TRUE(read_bookmark_input(R"({"url": "http://p/", "name": null, "icon": null})"));
}

TEST(BookmarkInput, DuplicateAnswer) {
    const Response r = duplicate_bookmark_error("abc");
    EXPECT_EQ(r.status, 409);
    EXPECT_EQ(r.body, R"({"error":"duplicate","id":"abc","message":"已经有这个地址的书签"})");
}

}  // namespace
}  // namespace karvo

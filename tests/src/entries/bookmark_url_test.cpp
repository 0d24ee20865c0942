/*
 * Checks parse_bookmark_url against a table of inputs, where each case either parses or fails with
 * code bad_url and an exact message. Three accepted inputs are then inspected for their fields.
 * Whitespace around the input is trimmed before the length and character checks. The scheme and
 * host come back lowercased while the stored url keeps its case, and a bracketed IPv6 host loses
 * its brackets.
 */
#include "src/entries/bookmark_url.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace karvo {
namespace {

TEST(BookmarkInput, UrlRules) {
    struct Case {
        std::string text;
        std::string message;  // empty: accepted
    };
    // The nine-character prefix plus 4087 letters makes exactly 4096 characters, the longest
    // accepted. One more letter is refused, while spaces around the 4096 still pass because they
    // are trimmed first.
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

}  // namespace
}  // namespace karvo

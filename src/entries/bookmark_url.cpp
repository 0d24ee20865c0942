/*
 * Decides whether free text can be a bookmark address. It trims the text and limits its size,
 * refuses whitespace and control characters, requires a URL that parses, refuses the listed
 * schemes and any password, and requires a non-empty host. bookmark_host_text gives the host form
 * that records store.
 */
#include "src/entries/bookmark_url.hpp"

#include <algorithm>
#include <array>
#include <variant>

#include "core/base/unicode.hpp"
#include "core/text/ascii.hpp"

namespace karvo {
namespace {

constexpr std::size_t kUrlByteLimit = 4096;

constexpr std::array<std::string_view, 7> kRefusedSchemes = {
    "data", "file", "blob", "about", "vbscript", "javascript", "filesystem"};

BookmarkRuleError bad_url(std::string_view message) {
    return {"bad_url", std::string(message)};
}

}  // namespace

// Example: "[FE80::1]" gives "fe80::1". A URL with no host or an empty host gives "".
std::string bookmark_host_text(const core::Url& url) {
    const auto& host = url.record().host;
    if (!host || std::holds_alternative<core::EmptyHost>(*host)) return {};
    std::string text = core::serialize_host(*host);
    if (text.size() >= 2 && text.front() == '[' && text.back() == ']') {
        text = text.substr(1, text.size() - 2);
    }
    return core::ascii_lowercase(text);
}

std::expected<BookmarkUrl, BookmarkRuleError> parse_bookmark_url(std::string_view text) {
    const std::string_view trimmed = core::trim_white_space(text);
    if (trimmed.empty()) return std::unexpected(bad_url("需要地址"));
    // The limit is in bytes of the trimmed text.
    if (trimmed.size() > kUrlByteLimit) return std::unexpected(bad_url("地址太长"));
    if (core::contains_white_space(trimmed) || core::contains_control_character(trimmed)) {
        return std::unexpected(bad_url("地址里不能有空白或控制字符"));
    }
    auto url = core::parse_url(trimmed);
    if (!url) return std::unexpected(bad_url("地址格式不对，需要 协议://主机"));
    // Compared in lower case, so "JavaScript:" is refused as well. A user name is allowed; only a
    // password is refused.
    const std::string scheme = core::ascii_lowercase(url->scheme());
    if (std::ranges::find(kRefusedSchemes, scheme) != kRefusedSchemes.end()) {
        return std::unexpected(bad_url("这个协议不能做书签"));
    }
    if (!url->password().empty()) return std::unexpected(bad_url("地址里不能带密码"));
    std::string host = bookmark_host_text(*url);
    if (host.empty()) return std::unexpected(bad_url("地址缺少主机"));
    return BookmarkUrl{std::string(trimmed), scheme, std::move(host)};
}

}  // namespace karvo

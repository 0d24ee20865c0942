#pragma once

// The rules every address and label passes before it reaches the bookmark table, and the error
// answers of the bookmark routes. Pure functions over text.

#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "core/url/url.hpp"
#include "src/http/error_replies.hpp"
#include "src/http/http_message.hpp"

namespace karvo {

// An accepted address: the trimmed text as given (stored and compared for duplicates), its
// lower-case scheme and its host (no IPv6 brackets, ASCII lower case).
struct BookmarkUrl {
    std::string url;
    std::string scheme;
    std::string host;
};

// A checked create or update body; `name` is never empty and `icon` is 64 lower-case hex
// digits when present.
struct BookmarkFields {
    BookmarkUrl url;
    std::string name;
    std::optional<std::string> alias;
    std::optional<std::string> icon;
};

// A rule's refusal: the error code and its message.
struct BookmarkRuleError {
    std::string code;
    std::string message;
};

inline constexpr std::string_view kBadBookmarkBody = "需要 url，可选 name、alias、icon";
inline constexpr std::string_view kMissingBookmark = "没有这个书签";

std::expected<BookmarkUrl, BookmarkRuleError> parse_bookmark_url(std::string_view text);

// The URL's host as a bookmark records it: no IPv6 brackets, ASCII lower case; empty for none.
std::string bookmark_host_text(const core::Url& url);

// A name or alias: absent and blank give absent; more than 80 characters or a control
// character is refused.
std::expected<std::optional<std::string>, BookmarkRuleError> check_bookmark_label(
    const std::optional<std::string>& text);

// The address at which the bookmark's page and icon are fetched: http and https only, without
// the fragment, in the URL parser's normal form.
std::optional<std::string> bookmark_page_url(std::string_view text);

// The body of a create or update, checked in rule order; the first failure is the answer.
std::expected<BookmarkFields, Response> read_bookmark_input(std::string_view body);

// {"error": code, "message": message} with the status.
Response bookmark_error(std::uint16_t status, std::string_view code, std::string_view message);

// 409 {"error": "duplicate", "id": the existing id, "message"}.
Response duplicate_bookmark_error(std::string_view existing_id);

}  // namespace karvo

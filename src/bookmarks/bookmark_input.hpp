#pragma once

// The rules every address and label passes before it reaches the bookmark table, and the error
// answers of the bookmark routes. Pure functions over text.

#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "src/entries/bookmark_url.hpp"
#include "src/http/error_replies.hpp"
#include "src/http/http_message.hpp"

namespace karvo {

// A checked create or update body; `name` is never empty and `icon` is 64 lower-case hex
// digits when present.
struct BookmarkFields {
    BookmarkUrl url;
    std::string name;
    std::optional<std::string> alias;
    std::optional<std::string> icon;
};

inline constexpr std::string_view kBadBookmarkBody = "需要 url，可选 name、alias、icon";
inline constexpr std::string_view kMissingBookmark = "没有这个书签";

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

#pragma once

// The rules an address passes before it may become a bookmark. Entries read them to tell a
// bookmark's address from an entry's. Pure functions over text.

#include <expected>
#include <string>
#include <string_view>

#include "core/url/url.hpp"

namespace karvo {

// An accepted address: the trimmed text as given (stored and compared for duplicates), its
// lower-case scheme and its host (no IPv6 brackets, ASCII lower case).
struct BookmarkUrl {
    std::string url;
    std::string scheme;
    std::string host;
};

// A rule's refusal: the error code and its message.
struct BookmarkRuleError {
    std::string code;
    std::string message;
};

std::expected<BookmarkUrl, BookmarkRuleError> parse_bookmark_url(std::string_view text);

// The URL's host as a bookmark records it: no IPv6 brackets, ASCII lower case; empty for none.
std::string bookmark_host_text(const core::Url& url);

}  // namespace karvo

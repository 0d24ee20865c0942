#pragma once

#include <expected>
#include <string>
#include <vector>

#include "core/store/sqlite.hpp"
#include "src/bookmarks/bookmark.hpp"

namespace karvo {

// Every bookmark, by creation time, then id. The caller holds the bookmark store's lock; a
// database failure gives its error text.
std::expected<std::vector<Bookmark>, std::string> list_bookmarks(
    core::sqlite::Connection& connection);

}  // namespace karvo

#pragma once

#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/store/sqlite.hpp"
#include "src/bookmarks/bookmark.hpp"

namespace karvo {

// Every bookmark, by creation time, then id. The caller holds the bookmark store's lock; a
// database failure gives its error text.
std::expected<std::vector<Bookmark>, std::string> list_bookmarks(
    core::sqlite::Connection& connection);

// The bookmark with this id (any usual UUID text form), or none. The caller holds the bookmark
// store's lock; a database failure gives its error text.
std::expected<std::optional<Bookmark>, std::string> get_bookmark(
    core::sqlite::Connection& connection, std::string_view id);

}  // namespace karvo

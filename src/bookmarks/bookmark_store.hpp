#pragma once

// Reads of the `bookmarks` table. Every operation runs on the bookmark store's connection,
// whose lock the caller holds; a database failure gives its error text.

#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/store/sqlite.hpp"
#include "src/bookmarks/bookmark.hpp"

namespace karvo {

// The current row of a query over "id, url, name, alias, created_at, last_opened_at,
// open_count", in that order; a value of another type is an error.
std::expected<Bookmark, std::string> bookmark_from_row(const core::sqlite::Statement& row);

// The bookmark with exactly this id, or none.
std::expected<std::optional<Bookmark>, std::string> get_bookmark(
    core::sqlite::Connection& connection, std::string_view id);

// Every bookmark, by creation time, then id.
std::expected<std::vector<Bookmark>, std::string> list_bookmarks(
    core::sqlite::Connection& connection);

// The id of a bookmark with exactly this address text (no folding, no normalising), or none.
std::expected<std::optional<std::string>, std::string> find_bookmark_by_url(
    core::sqlite::Connection& connection, std::string_view url);

}  // namespace karvo

/*
 * Reads bookmarks from SQLite. Each query is prepared, bound and stepped through text_error, which
 * turns the library's error into text. bookmark_from_row maps the current result row into a
 * Bookmark. get_bookmark and find_bookmark_by_url stop at the first row, while list_bookmarks
 * steps until the rows run out.
 */
#include "src/bookmarks/bookmark_store.hpp"

#include <type_traits>

#include "src/startpage/pin_rows.hpp"

namespace karvo {
namespace {

namespace sqlite = core::sqlite;

constexpr std::string_view kGetBookmark =
    "SELECT id, url, name, alias, created_at, last_opened_at, open_count FROM bookmarks "
    "WHERE id = ?1";
// Ordering by id after created_at gives a fixed order to bookmarks that share the same creation
// text.
constexpr std::string_view kListBookmarks =
    "SELECT id, url, name, alias, created_at, last_opened_at, open_count FROM bookmarks "
    "ORDER BY created_at, id";

// Serves both valued results, such as prepare and step, and bind, whose result has no value; the
// void branch returns an empty success.
template <class T>
std::expected<T, std::string> text_error(sqlite::Result<T> result) {
    if (!result) return std::unexpected(db_error_text(std::move(result.error())));
    if constexpr (std::is_void_v<T>) {
        return {};
    } else {
        return std::move(*result);
    }
}

}  // namespace

// All seven columns are read before any check, and the first failed column, in order from id to
// open_count, supplies the error.
std::expected<Bookmark, std::string> bookmark_from_row(const sqlite::Statement& row) {
    Bookmark bookmark;
    auto id = row.text(0);
    auto url = row.text(1);
    auto name = row.text(2);
    auto alias = row.optional_text(3);
    auto created_at = row.text(4);
    auto last_opened_at = row.optional_text(5);
    auto open_count = row.integer(6);
    if (!id) return std::unexpected(db_error_text(std::move(id.error())));
    if (!url) return std::unexpected(db_error_text(std::move(url.error())));
    if (!name) return std::unexpected(db_error_text(std::move(name.error())));
    if (!alias) return std::unexpected(db_error_text(std::move(alias.error())));
    if (!created_at) return std::unexpected(db_error_text(std::move(created_at.error())));
    if (!last_opened_at) return std::unexpected(db_error_text(std::move(last_opened_at.error())));
    if (!open_count) return std::unexpected(db_error_text(std::move(open_count.error())));
    return Bookmark{std::move(*id),    std::move(*url),        std::move(*name),
                    std::move(*alias), std::move(*created_at), std::move(*last_opened_at),
                    *open_count};
}

std::expected<std::optional<Bookmark>, std::string> get_bookmark(sqlite::Connection& connection,
                                                                 std::string_view id) {
    auto stmt = text_error(connection.prepare(kGetBookmark));
    if (!stmt) return std::unexpected(stmt.error());
    if (auto bound = text_error(stmt->bind(1, id)); !bound) return std::unexpected(bound.error());
    auto row = text_error(stmt->step());
    if (!row) return std::unexpected(row.error());
    // No row is an empty success, not an error.
    if (!*row) return std::nullopt;
    auto bookmark = bookmark_from_row(*stmt);
    if (!bookmark) return std::unexpected(bookmark.error());
    return std::move(*bookmark);
}

std::expected<std::vector<Bookmark>, std::string> list_bookmarks(sqlite::Connection& connection) {
    auto stmt = text_error(connection.prepare(kListBookmarks));
    if (!stmt) return std::unexpected(stmt.error());
    std::vector<Bookmark> bookmarks;
    while (true) {
        auto row = text_error(stmt->step());
        if (!row) return std::unexpected(row.error());
        // The loop ends only when step reports no more rows or fails; one bad row discards
        // everything read so far.
        if (!*row) return bookmarks;
        auto bookmark = bookmark_from_row(*stmt);
        if (!bookmark) return std::unexpected(bookmark.error());
        bookmarks.push_back(std::move(*bookmark));
    }
}

std::expected<std::optional<std::string>, std::string> find_bookmark_by_url(
    sqlite::Connection& connection, std::string_view url) {
    auto stmt = text_error(connection.prepare("SELECT id FROM bookmarks WHERE url = ?1"));
    if (!stmt) return std::unexpected(stmt.error());
    if (auto bound = text_error(stmt->bind(1, url)); !bound) return std::unexpected(bound.error());
    auto row = text_error(stmt->step());
    if (!row) return std::unexpected(row.error());
    // When several rows share the address, only the first row stepped is returned.
    if (!*row) return std::nullopt;
    auto id = text_error(stmt->text(0));
    if (!id) return std::unexpected(id.error());
    return std::optional<std::string>(std::move(*id));
}

}  // namespace karvo

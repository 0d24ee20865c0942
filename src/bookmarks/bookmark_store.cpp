#include "src/bookmarks/bookmark_store.hpp"

namespace karvo {

// The bookmarks subsystem fills this with the table's query; until then there are none.
std::expected<std::vector<Bookmark>, std::string> list_bookmarks(
    core::sqlite::Connection& /*connection*/) {
    return std::vector<Bookmark>{};
}

std::expected<std::optional<Bookmark>, std::string> get_bookmark(
    core::sqlite::Connection& /*connection*/, std::string_view /*id*/) {
    return std::nullopt;
}

}  // namespace karvo

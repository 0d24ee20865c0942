#include "src/bookmarks/bookmark_json.hpp"

namespace karvo {

namespace {

JsonValue optional_text(const std::optional<std::string>& text) {
    return text ? JsonValue(*text) : JsonValue(nullptr);
}

}  // namespace

// The bookmarks subsystem fills "scheme", "host" (from its URL rules) and the icon fields
// (from the bookmark's icon assignment); until then they are null.
JsonValue bookmark_json(const Bookmark& bookmark, const IconAssignments& /*icons*/) {
    JsonValue object = JsonValue::object();
    object["alias"] = optional_text(bookmark.alias);
    object["capability_id"] = "bookmark:" + bookmark.id;
    object["host"] = nullptr;
    object["icon"] = nullptr;
    object["icon_origin"] = nullptr;
    object["icon_pending"] = nullptr;
    object["id"] = bookmark.id;
    object["last_opened_at"] = optional_text(bookmark.last_opened_at);
    object["name"] = bookmark.alias ? *bookmark.alias : bookmark.name;
    object["open_count"] = bookmark.open_count;
    object["original_name"] = bookmark.name;
    object["scheme"] = nullptr;
    object["url"] = bookmark.url;
    return object;
}

}  // namespace karvo

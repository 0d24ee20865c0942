/*
 * Builds the start-page JSON of a bookmark. It parses the stored address for scheme and host,
 * looks up the icon assignment under the capability id "bookmark:" plus the id, and fills every
 * key, with null where a value is absent.
 */
#include "src/bookmarks/bookmark_json.hpp"

#include "src/bookmarks/bookmark_input.hpp"
#include "src/http/json_reply.hpp"

namespace karvo {

namespace {

JsonValue optional_text(const std::optional<std::string>& text) {
    return text ? JsonValue(*text) : JsonValue(nullptr);
}

}  // namespace

JsonValue bookmark_json(const Bookmark& bookmark, const IconAssignments& icons) {
    const std::string capability_id = "bookmark:" + bookmark.id;
    // A stored address that no longer passes the rules shows no scheme and host.
    const auto parsed = parse_bookmark_url(bookmark.url);
    const auto icon = icons.get("bookmark", bookmark.id, capability_id);
    JsonValue object = JsonValue::object();
    object["alias"] = optional_text(bookmark.alias);
    object["capability_id"] = capability_id;
    object["host"] = parsed ? JsonValue(parsed->host) : JsonValue(nullptr);
    // All three icon keys start as null, so the object always has them; at most one of icon and
    // icon_pending is then set.
    object["icon"] = nullptr;
    object["icon_origin"] = nullptr;
    object["icon_pending"] = nullptr;
    if (icon) {
        // An icon read over an unverified connection waits for the user's confirmation.
        object[icon->origin == "unverified" ? "icon_pending" : "icon"] = icon->hash;
        object["icon_origin"] = icon->origin;
    }
    object["id"] = bookmark.id;
    object["last_opened_at"] = optional_text(bookmark.last_opened_at);
    // An alias replaces the displayed name, while original_name keeps the name column.
    object["name"] = bookmark.alias ? *bookmark.alias : bookmark.name;
    object["open_count"] = bookmark.open_count;
    object["original_name"] = bookmark.name;
    object["scheme"] = parsed ? JsonValue(parsed->scheme) : JsonValue(nullptr);
    object["url"] = bookmark.url;
    return object;
}

Response bookmark_reply(const SharedConnection& icons_db, const Bookmark& bookmark) {
    return json_reply(200, bookmark_json(bookmark, icon_assignments(icons_db)));
}

}  // namespace karvo

#pragma once

#include "core/json/json_text.hpp"
#include "src/bookmarks/bookmark.hpp"
#include "src/http/http_message.hpp"
#include "src/icons/icon_assignments.hpp"

namespace karvo {

// The bookmark as a start-page item: "alias", "capability_id", "host", "icon", "icon_origin",
// "icon_pending", "id", "last_opened_at", "name" (the alias when there is one), "open_count",
// "original_name", "scheme", "url". Cannot fail.
JsonValue bookmark_json(const Bookmark& bookmark, const IconAssignments& icons);

// 200 with the bookmark's object, its icon read from a fresh snapshot of the assignments (an
// unreadable snapshot shows no icon). The caller holds no store lock.
Response bookmark_reply(const SharedConnection& icons_db, const Bookmark& bookmark);

}  // namespace karvo

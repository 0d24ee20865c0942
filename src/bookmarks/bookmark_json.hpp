#pragma once

#include "src/bookmarks/bookmark.hpp"
#include "src/http/json_text.hpp"
#include "src/icons/icon_assignments.hpp"

namespace karvo {

// The bookmark as a start-page item: "alias", "capability_id", "host", "icon", "icon_origin",
// "icon_pending", "id", "last_opened_at", "name" (the alias when there is one), "open_count",
// "original_name", "scheme", "url". Cannot fail.
JsonValue bookmark_json(const Bookmark& bookmark, const IconAssignments& icons);

}  // namespace karvo

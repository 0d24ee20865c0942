#pragma once

// Keeps a bookmark's pins in step with the bookmark. Failures are written to standard error;
// callers never learn of them.

#include "src/bookmarks/bookmark.hpp"
#include "src/stores/app_connection.hpp"

namespace karvo {

// Gives the bookmark's pins its current display name, without a new revision or a notice.
// Takes the launchpad connection's lock itself.
void refresh_bookmark_pins(LockedConnection& launchpad, const Bookmark& bookmark);

}  // namespace karvo

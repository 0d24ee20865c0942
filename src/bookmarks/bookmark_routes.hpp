#pragma once

#include "src/http/route_table.hpp"
#include "src/stores/app_state.hpp"

namespace karvo {

// POST /api/bookmarks, PUT and DELETE /api/bookmarks/{id}, POST /api/bookmarks/{id}/open,
// POST /api/bookmarks/inspect.
void add_bookmark_routes(HandlerMap& handlers, const AppState& state);

}  // namespace karvo

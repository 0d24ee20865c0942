#pragma once

#include "src/http/route_table.hpp"
#include "src/stores/app_state.hpp"

namespace karvo {

// POST /api/icons, GET /api/icons/{hash}, PUT /api/icons/assignments, POST /api/icons/fetch.
void add_icon_routes(HandlerMap& handlers, const AppState& state);

}  // namespace karvo

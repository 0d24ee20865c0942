#pragma once

#include "src/http/route_table.hpp"
#include "src/stores/app_state.hpp"

namespace karvo {

// GET /api/projections/start-page/events.
void add_start_page_event_route(HandlerMap& handlers, const AppState& state);

}  // namespace karvo

#pragma once

#include "src/http/route_table.hpp"
#include "src/stores/app_state.hpp"

namespace karvo {

// GET /api/control/session, GET /api/capabilities/{id}/control,
// PUT /api/capabilities/{id}/control/grant, POST /api/capabilities/{id}/actions/{action}.
void add_control_routes(HandlerMap& handlers, const AppState& state);

}  // namespace karvo

#pragma once

#include "src/http/route_table.hpp"
#include "src/stores/app_state.hpp"

namespace karvo {

// GET and PUT /api/projections/start-page/pins.
void add_pin_routes(HandlerMap& handlers, const AppState& state);

}  // namespace karvo

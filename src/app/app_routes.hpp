#pragma once

#include "src/http/route_table.hpp"
#include "src/stores/app_state.hpp"

namespace karvo {

// The handlers of every route built so far, each holding its own copy of the state; the
// route table answers the others itself.
HandlerMap app_handlers(const AppState& state);

}  // namespace karvo

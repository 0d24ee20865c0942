#pragma once

#include "core/world/world.hpp"
#include "src/http/http_message.hpp"
#include "src/http/route_table.hpp"
#include "src/stores/app_state.hpp"

namespace karvo {

// 200 {"capabilities": capabilities_json, "revision": the world's revision}.
Response get_capabilities(const AppState& state, const core::World& world);

// Binds GET /api/capabilities.
void add_capability_routes(HandlerMap& handlers, const AppState& state);

}  // namespace karvo

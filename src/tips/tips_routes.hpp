#pragma once

#include <string_view>

#include "src/http/http_message.hpp"
#include "src/http/route_table.hpp"
#include "src/stores/app_state.hpp"

namespace karvo {

// GET: 200 {"tips": visible tips}.
Response get_tips(const AppState& state);

// POST dismiss: 404 {"error":"unknown_tip"} for an id not in the table; otherwise marks it
// dismissed and, only when that is new, saves tips.json under the tips lock. A failed save
// answers 500 {"error": the file error}, the tip staying dismissed in memory. Else 200
// {"tips": visible tips}.
Response dismiss_tip(const AppState& state, std::string_view id);

// Binds GET /api/tips and POST /api/tips/{id}/dismiss.
void add_tips_routes(HandlerMap& handlers, const AppState& state);

}  // namespace karvo

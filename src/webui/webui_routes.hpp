#pragma once

#include <memory>

#include "src/async/locked.hpp"
#include "src/http/route_table.hpp"
#include "src/startpage/appearance_store.hpp"

namespace karvo {

// GET routes of the front end: the index page, the scripts, the style sheet, the legal texts,
// the favicon family and the interface icons.
// The index page reads the skin and mode from `appearance` (the built-in default without one).
void add_webui_routes(HandlerMap& handlers, std::shared_ptr<Locked<AppearanceStore>> appearance);

}  // namespace karvo

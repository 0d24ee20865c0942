#pragma once

#include "src/http/route_table.hpp"
#include "src/stores/app_state.hpp"

namespace karvo {

// GET and PUT …/appearance, GET …/skins and GET …/skins/{id}/patterns/{file}.
void add_look_routes(HandlerMap& handlers, const AppState& state);

// The pattern image `file` ("<pattern>.svg" or "<pattern>.dark.svg") of a skin that lists the
// pattern; an empty 404 for anything else.
Response skin_pattern_reply(AppearanceStore& store, std::string_view skin_id,
                            std::string_view file);

}  // namespace karvo

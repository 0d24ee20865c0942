#pragma once

#include <string_view>

#include "core/json/json_text.hpp"
#include "src/http/route_table.hpp"
#include "src/startpage/background_settings.hpp"
#include "src/stores/app_state.hpp"

namespace karvo {

// GET and PUT …/background; GET, PUT and DELETE …/background/image.
void add_background_routes(HandlerMap& handlers, const AppState& state);

// The settings answer: the stored settings, their limits and the active skin's patterns.
JsonValue background_json(AppearanceStore& store);

// Stores an uploaded image and switches the kind to "image". When the settings cannot be saved
// the previous image is put back, so the settings never describe bytes they do not match.
std::expected<StartPageChange, std::string> store_background_image(AppearanceStore& store,
                                                                   std::string_view bytes);

}  // namespace karvo

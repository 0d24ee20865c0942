#pragma once

#include <expected>
#include <string>
#include <string_view>

#include "src/http/route_table.hpp"
#include "src/startpage/start_page_change.hpp"
#include "src/stores/app_state.hpp"

namespace karvo {

// POST …/skins (a pack or a copy), PUT and DELETE …/skins/{id}, GET …/sample.zip.
void add_skin_routes(HandlerMap& handlers, const AppState& state);

using SkinOutcome = std::expected<StartPageChange, std::string>;

// Each under the appearance store's lock, held by the caller. A failed copy leaves no part of
// the new skin behind (an import is staged first, see skin_staging.hpp).
SkinOutcome copy_skin(AppearanceStore& store, std::string_view from, std::string_view id);
SkinOutcome update_skin(AppearanceStore& store, std::string_view id, std::string_view body);
SkinOutcome delete_skin(AppearanceStore& store, std::string_view id);

}  // namespace karvo

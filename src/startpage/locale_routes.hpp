#pragma once

#include <expected>
#include <string>
#include <string_view>

#include "src/http/route_table.hpp"
#include "src/startpage/start_page_change.hpp"
#include "src/stores/app_state.hpp"

namespace karvo {

// GET and PUT …/locale; GET and POST …/locales; PUT and DELETE …/locales/{id}.
void add_locale_routes(HandlerMap& handlers, const AppState& state);

using LocaleOutcome = std::expected<StartPageChange, std::string>;

// Each under the appearance store's lock, held by the caller.
LocaleOutcome import_locale(AppearanceStore& store, std::string_view archive);
LocaleOutcome update_locale(AppearanceStore& store, std::string_view id, std::string_view body);
LocaleOutcome delete_locale(AppearanceStore& store, std::string_view id);

}  // namespace karvo

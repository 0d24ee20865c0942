#pragma once

#include <expected>
#include <string>
#include <string_view>

#include "src/http/route_table.hpp"
#include "src/startpage/staging_folder.hpp"
#include "src/startpage/start_page_change.hpp"
#include "src/stores/app_state.hpp"

namespace karvo {

// GET and PUT …/locale; GET and POST …/locales; PUT and DELETE …/locales/{id}.
void add_locale_routes(HandlerMap& handlers, const AppState& state);

using LocaleOutcome = std::expected<StartPageChange, std::string>;

// A locale pack read, checked and its locale.json written to a staging folder, without the
// appearance store's lock.
struct StagedLocale {
    std::string id;
    StagingFolder folder;
};
std::expected<StagedLocale, std::string> stage_locale(const AppearanceStore& store,
                                                      std::string_view archive);

// Each under the appearance store's lock, held by the caller.
LocaleOutcome install_locale(AppearanceStore& store, const StagedLocale& staged);
LocaleOutcome update_locale(AppearanceStore& store, std::string_view id, std::string_view body);
LocaleOutcome delete_locale(AppearanceStore& store, std::string_view id);

}  // namespace karvo

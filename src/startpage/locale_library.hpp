#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/json/json_text.hpp"
#include "src/startpage/locale_file.hpp"
#include "src/startpage/start_page_change.hpp"

namespace karvo {

struct AppearanceStore;

// The saved locale choice (the 'start-page' row of projection_locale).
struct LocaleRecord {
    std::string locale_id;
    std::uint64_t revision = 0;
};

// The built-in locale "en" or "zh" (embedded from web/locales/), parsed; an error text for
// another id.
std::expected<LocaleFile, std::string> builtin_locale(std::string_view id);

// At start: "en" and "zh" into a library that holds no locale yet.
std::expected<void, std::string> install_builtin_locales(AppearanceStore& store);

// locales/<id>/locale.json, parsed; a stored "en" or "zh" completed in memory from the
// built-in one; every key of LOCALE_KEYS present and filled; the id matching its folder.
std::expected<LocaleFile, std::string> load_locale_pack(const AppearanceStore& store,
                                                        std::string_view id);

// The primary language subtags of an Accept-Language value, in the header's own order (quality
// weights ignored), lower-cased, without "*" and repeats.
std::vector<std::string> accept_language_candidates(std::string_view accept_language);

// The locale in force: the saved choice when it loads, else the first candidate of the
// Accept-Language value that loads, else the stored "en", else the built-in "en".
LocaleFile load_locale(AppearanceStore& store, std::optional<std::string_view> accept_language);

// The saved choice; nothing when there is no row or it cannot be read.
std::optional<LocaleRecord> read_locale_row(AppearanceStore& store);

// Saves the choice of a locale that loads, with the next revision.
std::expected<StartPageChange, std::string> write_locale_choice(AppearanceStore& store,
                                                                std::string_view id);

// [{"id", "name"}] of the locales under locales/ that load, in list order.
JsonValue locale_summaries(AppearanceStore& store);

}  // namespace karvo

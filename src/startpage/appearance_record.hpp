#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "core/json/json_text.hpp"
#include "src/startpage/appearance_mode.hpp"
#include "src/startpage/skin_file.hpp"
#include "src/startpage/start_page_change.hpp"

namespace karvo {

struct AppearanceStore;

// The chosen skin and mode (the 'start-page' row of projection_appearance).
struct AppearanceRecord {
    std::string skin_id = "karvo";
    AppearanceMode mode = AppearanceMode::System;
    std::uint64_t revision = 0;

    friend bool operator==(const AppearanceRecord&, const AppearanceRecord&) = default;
};

// The stored record; the default (karvo, system, 0) when there is none or it cannot be read.
// The default is never written.
AppearanceRecord load_appearance_row(AppearanceStore& store);

// Stores a skin that loads with a mode of exactly "dark", "light" or "system" (checked first),
// with the next revision.
std::expected<StartPageChange, std::string> write_appearance_row(AppearanceStore& store,
                                                                 std::string_view skin_id,
                                                                 std::string_view mode);

// Raises the revision alone, keeping skin and mode (after a stored edit of a skin).
std::expected<StartPageChange, std::string> raise_appearance_revision(AppearanceStore& store);

// Adds a skin under a new id; "已存在" when themes/<id>/theme.json exists. The record is not
// changed: the answer carries its current revision.
std::expected<StartPageChange, std::string> create_skin(AppearanceStore& store,
                                                        const SkinFile& skin);

// The chosen skin (karvo when it does not load) as the page's CSS in the stored mode.
std::string current_appearance_css(AppearanceStore& store);

// {"bg", "bg_raise", "fg", "fg_muted", "accent", "line", "danger"}.
JsonValue tokens_json(const Tokens& tokens);

// {"dark", "density", "light", "mode", "revision", "skin_id"}: the stored record with the
// chosen skin's colours, or karvo's when it does not load.
JsonValue appearance_json(AppearanceStore& store);

// {"dark", "density", "id", "light", "name", "swatch"} of one skin; the swatch is bg, fg and
// accent of its dark colours.
JsonValue skin_summary_json(const SkinFile& skin);

// The summaries of every skin under themes/ that loads, built-ins first.
JsonValue skin_summaries(AppearanceStore& store);

// {"locale_id", "name", "queries", "revision", "saved", "strings"} of the locale in force.
JsonValue locale_json(AppearanceStore& store, std::optional<std::string_view> accept_language);

}  // namespace karvo

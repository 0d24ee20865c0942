/*
 * Reads and writes the single 'start-page' row of projection_appearance and turns the chosen skin
 * into CSS and JSON answers. Reading never fails: a missing or unreadable row yields the default
 * record. Each write first loads the row, then stores next_revision of its revision and returns a
 * StartPageChange named "appearance" with that revision. Where the chosen skin does not load, the
 * built-in default skin stands in, so CSS and JSON are still produced. locale_json reports the
 * locale in force together with the saved locale row.
 */
#include "src/startpage/appearance_record.hpp"

#include <algorithm>

#include "src/startpage/appearance_store.hpp"
#include "src/startpage/builtin_skins.hpp"
#include "src/startpage/locale_library.hpp"
#include "src/startpage/pack_id.hpp"
#include "src/startpage/page_css.hpp"
#include "src/startpage/skin_library.hpp"

namespace karvo {

namespace {

// Full upsert with ?1 the skin id, ?2 the mode word and ?3 the revision; an existing row takes all
// three values.
constexpr std::string_view kWriteRecord =
    "INSERT INTO projection_appearance (projection, skin_id, mode, revision)\n"
    "                 VALUES ('start-page', ?1, ?2, ?3)\n"
    "                 ON CONFLICT(projection) DO UPDATE SET skin_id = ?1, mode = ?2, revision = "
    "?3";

// Raise-only upsert: on conflict only the revision changes. Skin and mode are used only when no
// row exists yet, and they come from the record loaded in raise_appearance_revision, so a missing
// row is inserted as karvo, system.
constexpr std::string_view kRaiseRevision =
    "INSERT INTO projection_appearance (projection, skin_id, mode, revision)\n"
    "             VALUES ('start-page', ?1, ?2, ?3)\n"
    "             ON CONFLICT(projection) DO UPDATE SET revision = ?3";

// The chosen skin, or the built-in karvo when it does not load.
SkinFile skin_in_use(const AppearanceStore& store, const AppearanceRecord& record) {
    auto skin = load_skin(store, record.skin_id);
    return skin ? std::move(*skin) : default_builtin_skin();
}

}  // namespace

AppearanceRecord load_appearance_row(AppearanceStore& store) {
    auto statement = store.connection.prepare(
        "SELECT skin_id, mode, revision FROM projection_appearance WHERE projection = "
        "'start-page'");
    // A failed prepare, a failed step or an empty result all read as the default record.
    if (!statement) return {};
    const auto row = statement->step();
    if (!row || !*row) return {};
    auto skin_id = statement->text(0);
    const auto mode = statement->text(1);
    const auto revision = statement->integer(2);
    // A column that cannot be read as its type also gives the default. A negative stored revision
    // is clamped to 0, e.g. -5 becomes 0.
    if (!skin_id || !mode || !revision) return {};
    return AppearanceRecord{std::move(*skin_id), stored_appearance_mode(*mode),
                            static_cast<std::uint64_t>(std::max<std::int64_t>(*revision, 0))};
}

std::expected<StartPageChange, std::string> write_appearance_row(AppearanceStore& store,
                                                                 std::string_view skin_id,
                                                                 std::string_view mode) {
    const auto parsed_mode = parse_appearance_mode(mode);
    // The mode is checked before the skin, so an invalid mode is reported even when the skin is
    // also missing; the skin must load before anything is written.
    if (!parsed_mode) return std::unexpected("明暗模式无效");
    if (auto skin = load_skin(store, skin_id); !skin) return std::unexpected(skin.error());
    // The new revision follows the stored one, or follows 0 when no row can be read.
    const std::uint64_t revision = next_revision(load_appearance_row(store).revision);
    auto written = store.connection.execute(kWriteRecord, skin_id,
                                            appearance_mode_text(*parsed_mode), revision);
    if (!written) return std::unexpected(std::move(written.error().message));
    return StartPageChange{"appearance", revision};
}

std::expected<StartPageChange, std::string> raise_appearance_revision(AppearanceStore& store) {
    const AppearanceRecord record = load_appearance_row(store);
    const std::uint64_t revision = next_revision(record.revision);
    auto written = store.connection.execute(kRaiseRevision, record.skin_id,
                                            appearance_mode_text(record.mode), revision);
    if (!written) return std::unexpected(std::move(written.error().message));
    return StartPageChange{"appearance", revision};
}

std::expected<StartPageChange, std::string> create_skin(AppearanceStore& store,
                                                        const SkinFile& skin) {
    if (auto valid = validate_pack_id(skin.id); !valid) return std::unexpected(valid.error());
    const std::filesystem::path target = skin_file_path(store, skin.id);
    std::error_code ec;
    // symlink_status does not follow links, so a dangling link at the target counts as taken. Any
    // result other than not_found refuses, including the none type that comes back on a status
    // error.
    if (std::filesystem::symlink_status(target, ec).type() !=
        std::filesystem::file_type::not_found) {
        return std::unexpected("已存在");
    }
    if (auto written = write_skin_file(target, skin); !written) {
        return std::unexpected(written.error());
    }
    // Creating a skin leaves the record untouched, so the change carries the current revision, not
    // a raised one.
    return StartPageChange{"appearance", load_appearance_row(store).revision};
}

std::string current_appearance_css(AppearanceStore& store) {
    const AppearanceRecord record = load_appearance_row(store);
    // The mode comes from the stored record even when its skin fails to load and the default skin
    // is used instead.
    return appearance_css(record.mode, skin_in_use(store, record));
}

JsonValue tokens_json(const Tokens& tokens) {
    return JsonValue{{"bg", tokens.bg},         {"bg_raise", tokens.bg_raise},
                     {"fg", tokens.fg},         {"fg_muted", tokens.fg_muted},
                     {"accent", tokens.accent}, {"line", tokens.line},
                     {"danger", tokens.danger}};
}

JsonValue appearance_json(AppearanceStore& store) {
    const AppearanceRecord record = load_appearance_row(store);
    const SkinFile skin = skin_in_use(store, record);
    return JsonValue{{"revision", record.revision},
                     {"skin_id", skin.id},
                     {"mode", appearance_mode_text(record.mode)},
                     {"density", core::density_text(skin.density)},
                     {"light", tokens_json(skin.light)},
                     {"dark", tokens_json(skin.dark)}};
}

JsonValue skin_summary_json(const SkinFile& skin) {
    return JsonValue{
        {"id", skin.id},
        {"name", skin.name},
        {"density", core::density_text(skin.density)},
        {"swatch", {{"bg", skin.dark.bg}, {"fg", skin.dark.fg}, {"accent", skin.dark.accent}}},
        {"light", tokens_json(skin.light)},
        {"dark", tokens_json(skin.dark)}};
}

JsonValue skin_summaries(AppearanceStore& store) {
    JsonValue list = JsonValue::array();
    // Only ids with a theme.json under themes/ are considered, and only skins that then load are
    // listed; the order is the one list_pack_ids gives.
    for (const auto& id : list_pack_ids(store.data_dir / "themes", "theme.json")) {
        if (auto skin = load_skin(store, id)) list.push_back(skin_summary_json(*skin));
    }
    return list;
}

JsonValue locale_json(AppearanceStore& store, std::optional<std::string_view> accept_language) {
    LocaleFile locale = load_locale(store, accept_language);
    const auto row = read_locale_row(store);
    JsonValue strings = JsonValue::object();
    // The loaded locale is consumed here: its strings and queries are moved into JSON objects
    // under the same keys.
    for (auto& [key, value] : locale.strings) strings[key] = std::move(value);
    JsonValue queries = JsonValue::object();
    for (auto& [kind, words] : locale.queries) queries[kind] = std::move(words);
    // With no saved locale row, revision is 0 and saved is false, while the locale in force is
    // still reported.
    return JsonValue{{"revision", row ? row->revision : 0},
                     {"locale_id", locale.id},
                     {"name", locale.name},
                     {"saved", row.has_value()},
                     {"strings", std::move(strings)},
                     {"queries", std::move(queries)}};
}

}  // namespace karvo

/*
 * Finds, checks and chooses the start page's locales. Packs live as locales/<id>/locale.json under
 * the store's data folder. The built-in ids come from embedded web files and are written there at
 * start only when the folder holds no pack. load_locale_pack is the gate every reader here goes
 * through: parse, fill gaps from the built-in text for built-in ids, demand every interface key,
 * then match the folder id. The saved choice is a row of projection_locale, and
 * write_locale_choice raises its revision from the row read just before.
 */
#include "src/startpage/locale_library.hpp"

#include <algorithm>

#include "core/base/unicode.hpp"
#include "core/base/web_files.hpp"
#include "core/text/ascii.hpp"
#include "src/startpage/appearance_store.hpp"
#include "src/platform/text_file.hpp"
#include "src/startpage/locale_keys.hpp"
#include "src/startpage/pack_id.hpp"
#include "src/startpage/skin_library.hpp"

namespace karvo {

namespace {

// Fixed order: install_builtin_locales writes them in this order and stops at the first failure.
constexpr std::string_view kBuiltinLocaleIds[] = {"en", "zh"};
// Last resort in load_locale; if it were not in kBuiltinLocaleIds, builtin_locale would refuse it
// and load_locale would end with an empty LocaleFile.
constexpr std::string_view kFallbackLocaleId = "en";

std::filesystem::path locales_folder(const AppearanceStore& store) {
    return store.data_dir / "locales";
}

std::filesystem::path locale_file_path(const AppearanceStore& store, std::string_view id) {
    return locales_folder(store) / id / "locale.json";
}

// Fills what a stored built-in locale lacks from the built-in text, without touching words
// and texts it has.
void complete_from_builtin(LocaleFile& locale) {
    // builtin_locale fails for every id outside kBuiltinLocaleIds, so packs with other ids are
    // left untouched.
    auto builtin = builtin_locale(locale.id);
    if (!builtin) return;
    for (const std::string_view key : LOCALE_KEYS) {
        const std::string name(key);
        // A present key is kept even when its value is blank or not text; load_locale_pack then
        // refuses it through has_filled_text.
        if (locale.strings.contains(name)) continue;
        if (auto found = builtin->strings.find(name); found != builtin->strings.end()) {
            locale.strings.emplace(name, found->second);
        }
    }
    for (const auto& [kind, words] : builtin->queries) {
        if (!words.is_array()) continue;
        // try_emplace adds an empty array only for a kind the stored pack lacks. Built-in words
        // are appended when not already present: stored ["files"] and built-in ["files", "share"]
        // give ["files", "share"].
        auto& own = locale.queries.try_emplace(kind, nlohmann::json::array()).first->second;
        // A stored non-array value for the kind is left as it is, with no built-in words merged
        // in.
        if (!own.is_array()) continue;
        for (const auto& word : words) {
            if (std::ranges::find(own, word) == own.end()) own.push_back(word);
        }
    }
}

bool has_filled_text(const LocaleFile& locale, std::string_view key) {
    const auto found = locale.strings.find(std::string(key));
    return found != locale.strings.end() && found->second.is_string() &&
           !core::trim_white_space(found->second.get_ref<const std::string&>()).empty();
}

}  // namespace

std::expected<LocaleFile, std::string> builtin_locale(std::string_view id) {
    // Only listed ids reach the embedded-file lookup; any other id gets the same not-found text as
    // a missing embedded file.
    if (std::ranges::find(kBuiltinLocaleIds, id) == std::end(kBuiltinLocaleIds)) {
        return std::unexpected("语言包不存在");
    }
    const auto text = core::embedded_web_file("locales/" + std::string(id) + ".json");
    if (!text) return std::unexpected("语言包不存在");
    return parse_locale_file(*text);
}

std::expected<void, std::string> install_builtin_locales(AppearanceStore& store) {
    // Any existing pack, even a single uploaded one, skips seeding, so a deleted built-in locale
    // is not brought back at start.
    if (!list_pack_ids(locales_folder(store), "locale.json").empty()) return {};
    for (const std::string_view id : kBuiltinLocaleIds) {
        auto locale = builtin_locale(id);
        if (!locale) return std::unexpected(locale.error());
        // An embedded file whose id differs from its name would be written under one folder and
        // then refused by load_locale_pack's folder check.
        if (locale->id != id) return std::unexpected("种子 " + std::string(id) + " 的 id 不一致");
        if (auto written = write_locale_file(locale_file_path(store, id), *locale); !written) {
            return written;
        }
    }
    return {};
}

std::expected<LocaleFile, std::string> load_locale_pack(const AppearanceStore& store,
                                                        std::string_view id) {
    // The id is validated before it is joined into a path.
    if (auto valid = validate_pack_id(id); !valid) return std::unexpected(valid.error());
    const auto text = read_utf8_file(locale_file_path(store, id));
    if (!text) return std::unexpected("语言包不存在");
    auto locale = parse_locale_file(*text);
    if (!locale) return locale;
    // Completion runs before the key check and only in memory, so a stored built-in pack lacking
    // newer keys still loads while its file stays unchanged.
    complete_from_builtin(*locale);
    for (const std::string_view key : LOCALE_KEYS) {
        if (!has_filled_text(*locale, key)) return std::unexpected("缺少文案 " + std::string(key));
    }
    // Checked last: a complete pack copied into a folder of another name fails here.
    if (locale->id != id) return std::unexpected("语言 id 与目录不一致");
    return locale;
}

// Example: "en-US,en;q=0.9, zh-CN;q=0.8,*" gives pieces en-US to "en", en dropped as a repeat,
// zh-CN to "zh", "*" skipped, so ["en", "zh"].
std::vector<std::string> accept_language_candidates(std::string_view accept_language) {
    std::vector<std::string> candidates;
    std::size_t start = 0;
    // The <= lets the piece after the last comma be read; start then becomes size + 1, which ends
    // the loop. An empty header yields one empty piece and no candidates.
    while (start <= accept_language.size()) {
        const std::size_t comma =
            std::min(accept_language.find(',', start), accept_language.size());
        std::string_view piece = accept_language.substr(start, comma - start);
        start = comma + 1;
        piece = core::trim_white_space(piece.substr(0, piece.find(';')));
        if (piece.empty()) continue;
        std::string tag = core::ascii_lowercase(piece);
        if (tag == "*") continue;
        // Cuts at the first hyphen, keeping the primary subtag; a tag without a hyphen stays
        // whole.
        tag.resize(std::min(tag.find('-'), tag.size()));
        if (std::ranges::find(candidates, tag) == candidates.end()) candidates.push_back(tag);
    }
    return candidates;
}

LocaleFile load_locale(AppearanceStore& store, std::optional<std::string_view> accept_language) {
    // Every step falls through silently on any load error, so a saved choice whose pack was
    // removed or broken gives way to the header.
    if (const auto row = read_locale_row(store)) {
        if (auto chosen = load_locale_pack(store, row->locale_id)) return std::move(*chosen);
    }
    if (accept_language) {
        for (const auto& candidate : accept_language_candidates(*accept_language)) {
            if (auto preferred = load_locale_pack(store, candidate)) return std::move(*preferred);
        }
    }
    if (auto stored = load_locale_pack(store, kFallbackLocaleId)) return std::move(*stored);
    auto builtin = builtin_locale(kFallbackLocaleId);
    // An empty LocaleFile results only when even the embedded en cannot be read or parsed.
    return builtin ? std::move(*builtin) : LocaleFile{};
}

std::optional<LocaleRecord> read_locale_row(AppearanceStore& store) {
    auto statement = store.connection.prepare(
        "SELECT locale_id, revision FROM projection_locale WHERE projection = 'start-page'");
    if (!statement) return std::nullopt;
    const auto row = statement->step();
    // Either a failed step or a step that yields no row counts as no saved choice.
    if (!row || !*row) return std::nullopt;
    auto id = statement->text(0);
    const auto revision = statement->integer(1);
    if (!id || !revision) return std::nullopt;
    // A negative revision, written by hand, counts as none yet.
    const auto stored = static_cast<std::uint64_t>(std::max<std::int64_t>(*revision, 0));
    return LocaleRecord{std::move(*id), stored};
}

std::expected<StartPageChange, std::string> write_locale_choice(AppearanceStore& store,
                                                                std::string_view id) {
    auto locale = load_locale_pack(store, id);
    if (!locale) return std::unexpected(locale.error());
    const auto row = read_locale_row(store);
    // The first saved choice gets revision 1; later ones take next_revision of the stored value.
    const std::uint64_t revision = row ? next_revision(row->revision) : 1;
    // One statement inserts the row or overwrites both columns of the existing 'start-page' row;
    // locale->id equals the requested id because load_locale_pack checked it against the folder.
    auto written = store.connection.execute(
        "INSERT INTO projection_locale (projection, locale_id, revision)\n"
        "                 VALUES ('start-page', ?1, ?2)\n"
        "                 ON CONFLICT(projection) DO UPDATE SET locale_id = ?1, revision = ?2",
        locale->id, revision);
    if (!written) return std::unexpected(std::move(written.error().message));
    return StartPageChange{"locale", revision};
}

JsonValue locale_summaries(AppearanceStore& store) {
    JsonValue list = JsonValue::array();
    for (const auto& id : list_pack_ids(locales_folder(store), "locale.json")) {
        auto locale = load_locale_pack(store, id);
        // Packs that fail to load are left out without error, so one broken folder does not break
        // the whole list.
        if (!locale) continue;
        list.push_back(JsonValue{{"id", locale->id}, {"name", locale->name}});
    }
    return list;
}

}  // namespace karvo

/*
 * Parses and checks theme.json texts and stores skins. parse_skin_file deserializes the text, then
 * checks the id, the name, both colour sets, the pattern count and each pattern, in that order,
 * and returns the message of the first failure. check_pattern shares one set of seen ids across a
 * skin's patterns to catch duplicates. write_skin_file stores the JSON through an atomic replace.
 */
#include "src/startpage/skin_file.hpp"

#include <algorithm>
#include <set>

#include "core/base/unicode.hpp"
#include "src/codecs/stored_file_writers.hpp"
#include "src/platform/file_writes.hpp"
#include "src/startpage/pack_id.hpp"

namespace karvo {

namespace {

bool is_colour(std::string_view text) {
    const auto hex = [](char c) {
        return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
    };
    // A colour is exactly "#" plus six hex digits in either case; "#abc" and "red" fail.
    return text.size() == 7 && text.front() == '#' &&
           std::all_of(text.begin() + 1, text.end(), hex);
}

bool is_blank(std::string_view text) {
    return core::trim_white_space(text).empty();
}

bool valid_name(std::string_view text, std::size_t limit) {
    // The limit counts Unicode scalar values, not bytes, and names that are blank or only white
    // space fail.
    return !is_blank(text) && core::count_scalar_values(text) <= limit;
}

std::expected<void, std::string> check_pattern(const PatternDef& pattern,
                                               std::set<std::string_view>& seen) {
    if (auto valid = validate_pack_id(pattern.id); !valid) {
        return std::unexpected(pattern_id_error(pattern, valid.error()));
    }
    // `seen` holds views into the skin's pattern ids, which live for the whole loop in
    // parse_skin_file; a second pattern with the same id fails here.
    if (!seen.insert(pattern.id).second) {
        return std::unexpected("图案 " + pattern.id + " 重复");
    }
    // A pattern needs at least one name; every key must be non-blank, and every name must be
    // non-blank and at most 40 scalar values long.
    const bool names_ok =
        !pattern.name.empty() && std::ranges::all_of(pattern.name, [](const auto& entry) {
            return !is_blank(entry.first) && valid_name(entry.second, 40);
        });
    if (!names_ok) return std::unexpected("图案 " + pattern.id + " 的名字无效");
    // grain is optional; when present it must lie between 0 and 4 inclusive.
    if (pattern.grain && !(*pattern.grain >= 0 && *pattern.grain <= 4)) {
        return std::unexpected("图案 " + pattern.id + " 的 grain 应在 0–4 之间");
    }
    return {};
}

}  // namespace

std::expected<void, std::string> check_skin_colours(const Tokens& tokens) {
    // Tokens are checked in this fixed order, and the first bad one is named in the error.
    for (const std::string* token : {&tokens.bg, &tokens.bg_raise, &tokens.fg, &tokens.fg_muted,
                                     &tokens.accent, &tokens.line, &tokens.danger}) {
        if (!is_colour(*token)) return std::unexpected("颜色 " + *token + " 必须是 #rrggbb");
    }
    return {};
}

std::string pattern_id_error(const PatternDef& pattern, std::string_view rule_error) {
    return "图案 id " + pattern.id + ": " + std::string(rule_error);
}

std::expected<SkinFile, std::string> parse_skin_file(std::string_view text) {
    auto read = core::deserialize_skin_file(text);
    if (!read) return std::unexpected("皮肤无效: " + read.error().text());
    SkinFile skin = std::move(*read);
    if (auto valid = validate_pack_id(skin.id); !valid) return std::unexpected(valid.error());
    if (!valid_name(skin.name, 80)) return std::unexpected("皮肤名称无效");
    // Light is checked before dark, so when both sets are bad, the light error is reported.
    if (auto ok = check_skin_colours(skin.light); !ok) return std::unexpected(ok.error());
    if (auto ok = check_skin_colours(skin.dark); !ok) return std::unexpected(ok.error());
    // A skin with more than kMaxSkinPatterns (24) patterns is refused before any pattern is
    // checked.
    if (skin.patterns.size() > kMaxSkinPatterns) {
        return std::unexpected("图案最多 " + std::to_string(kMaxSkinPatterns) + " 种");
    }
    std::set<std::string_view> seen;
    for (const auto& pattern : skin.patterns) {
        if (auto ok = check_pattern(pattern, seen); !ok) return std::unexpected(ok.error());
    }
    return skin;
}

std::string write_skin_json(const SkinFile& skin) {
    return skin_file_text(skin);
}

std::expected<void, std::string> write_skin_file(const std::filesystem::path& path,
                                                 const SkinFile& skin) {
    return replace_file(
        path, write_skin_json(skin),
        AtomicWrite{.fallback_name = "pack.json", .final_newline = true, .sync_folder = true});
}

}  // namespace karvo

/*
 * Turns locale.json text into a checked LocaleFile and writes one back to disk. parse_locale_file
 * deserializes through the core codec, drops retired keys, then checks id, name, string keys,
 * string values and query entries in that order. It stops at the first failure, so the returned
 * text names one problem. write_locale_file serializes through write_locale_json and hands the
 * text to replace_file.
 */
#include "src/startpage/locale_file.hpp"

#include "core/base/unicode.hpp"
#include "src/codecs/stored_file_writers.hpp"
#include "src/platform/file_writes.hpp"
#include "src/startpage/locale_keys.hpp"
#include "src/startpage/pack_id.hpp"

namespace karvo {

namespace {

// True only for a JSON string that keeps at least one character after white space is trimmed; a
// number, null or "  " fails.
bool is_filled_text(const nlohmann::json& value) {
    return value.is_string() &&
           !core::trim_white_space(value.get_ref<const std::string&>()).empty();
}

std::expected<void, std::string> check_strings(const LocaleFile& locale) {
    for (const auto& [key, value] : locale.strings) {
        if (!is_locale_key(key)) return std::unexpected("未知文案 " + key);
    }
    for (const auto& [key, value] : locale.strings) {
        if (!is_filled_text(value)) return std::unexpected("文案 " + key + " 无效");
    }
    return {};
}

std::expected<void, std::string> check_queries(const LocaleFile& locale) {
    for (const auto& [kind, value] : locale.queries) {
        if (!is_locale_query_kind(kind)) return std::unexpected("未知查询种类 " + kind);
        // A kind's value must be an array; an empty array passes, since the loop has nothing to
        // reject.
        bool valid = value.is_array();
        if (valid) {
            // Once a bad word sets valid to false, the rest of the loop cannot set it back.
            for (const auto& word : value) valid = valid && is_filled_text(word);
        }
        if (!valid) return std::unexpected("查询词无效 " + kind);
    }
    return {};
}

}  // namespace

std::expected<LocaleFile, std::string> parse_locale_file(std::string_view text) {
    auto read = core::deserialize_locale_file(text);
    if (!read) return std::unexpected("语言包无效: " + read.error().text());
    LocaleFile locale = std::move(*read);
    // Retired keys are erased before check_strings runs, so an older file carrying them is not
    // refused for unknown keys.
    for (const std::string_view key : RETIRED_LOCALE_KEYS) locale.strings.erase(std::string(key));
    if (auto valid = validate_pack_id(locale.id); !valid) return std::unexpected(valid.error());
    if (core::trim_white_space(locale.name).empty()) return std::unexpected("语言名称无效");
    if (auto ok = check_strings(locale); !ok) return std::unexpected(ok.error());
    if (auto ok = check_queries(locale); !ok) return std::unexpected(ok.error());
    return locale;
}

std::string write_locale_json(const LocaleFile& locale) {
    return locale_file_text(locale);
}

std::expected<void, std::string> write_locale_file(const std::filesystem::path& path,
                                                   const LocaleFile& locale) {
    return replace_file(
        path, write_locale_json(locale),
        AtomicWrite{.fallback_name = "pack.json", .final_newline = true, .sync_folder = true});
}

std::string entry_read_error_text() {
    return "无法读取条目";
}

}  // namespace karvo

/*
 * Turns an uploaded zip into a SkinPack without touching the disk. read_entries opens the archive,
 * drops folder entries, macOS metadata and dot files, refuses names that escape or start with a
 * dot component, enforces the entry-count, per-entry, total and ratio limits, and gathers contents
 * by normalized name. read_skin_pack then finds the single theme.json, parses it and takes each
 * pattern's required light drawing and optional dark drawing from the patterns folder beside it,
 * screening each one with drawing_refusal.
 */
#include "src/startpage/skin_pack.hpp"

#include <algorithm>
#include <array>
#include <map>
#include <optional>

#include "core/base/unicode.hpp"
#include "core/codecs/zip_reader.hpp"
#include "src/http/http_message.hpp"
#include "src/startpage/locale_file.hpp"
#include "src/startpage/pack_entry_names.hpp"

namespace karvo {
namespace {

constexpr std::size_t kMaxSkinEntries = 64;
constexpr std::uint64_t kMaxEntrySize = 1'048'576;
constexpr std::uint64_t kMaxTotalSize = 8'388'608;
constexpr std::uint64_t kMaxSkinRatio = 100;
constexpr std::string_view kThemeFile = "theme.json";

bool is_skin_folder_name(std::string_view name) {
    return !name.empty() && (name.back() == '/' || name.back() == '\\');
}

std::string slashes_only(std::string_view name) {
    std::string out(name);
    std::ranges::replace(out, '\\', '/');
    return out;
}

// Every entry that counts, by its name with "/" only.
std::expected<std::map<std::string, std::string>, std::string> read_entries(
    std::string_view archive) {
    namespace zip = core::zip;
    auto opened = zip::ZipArchive::open(archive);
    if (!opened) return std::unexpected("不是有效的 zip");
    if (opened->size() > kMaxSkinEntries) return std::unexpected("包内条目过多");
    std::map<std::string, std::string> kept;
    std::uint64_t total = 0;
    for (std::size_t index = 0; index < opened->size(); ++index) {
        auto entry = opened->entry(index);
        if (!entry) return std::unexpected(entry_read_error_text());
        if (is_skin_folder_name(entry->name)) continue;
        if (pack_name_escapes(entry->name) || pack_name_starts_with_dot_component(entry->name)) {
            return std::unexpected("包内路径越界");
        }
        std::string name = slashes_only(entry->name);
        if (name.starts_with("__MACOSX/")) continue;
        if (pack_name_last_component(name).starts_with('.')) continue;
        // Clamped to 1 so that a stored size of 0 cannot divide by zero; e.g. 1,000,000 bytes
        // declared from 5,000 compressed is a ratio of 200 and is refused.
        const std::uint64_t compressed = std::max<std::uint64_t>(entry->compressed_size, 1);
        total += entry->declared_size;
        if (entry->declared_size > kMaxEntrySize || entry->declared_size / compressed > kMaxSkinRatio ||
            total > kMaxTotalSize) {
            return std::unexpected("解压后过大");
        }
        // The read is capped as well, so an entry whose real size goes past the limit stops there
        // and gets the same size message as a declared excess.
        auto data = opened->read(*entry, kMaxEntrySize);
        if (!data) {
            if (data.error() == zip::ZipError::TooLarge) return std::unexpected("解压后过大");
            return std::unexpected(entry_read_error_text());
        }
        // Names are compared after backslashes become slashes, so "a\x.svg" and "a/x.svg" count as
        // the same file and the pack is refused.
        if (!kept.emplace(std::move(name), std::move(*data)).second) {
            return std::unexpected("包内有多份同名文件");
        }
    }
    return kept;
}

}  // namespace

std::optional<std::string> drawing_refusal(std::string_view text) {
    if (!core::is_valid_utf8(text)) return "不是 UTF-8 文本";
    // Matching runs on a lower-cased copy, so "<SVG" or "<foreignObject" are caught whatever their
    // case.
    const std::string lower = lower_ascii(text);
    if (lower.find("<svg") == std::string::npos) return "不是 SVG";
    for (std::string_view token : {"<script", "<foreignobject", "javascript:", "<iframe"}) {
        if (lower.find(token) != std::string::npos) return "不允许 " + std::string(token);
    }
    return std::nullopt;
}

std::expected<SkinPack, std::string> read_skin_pack(std::string_view archive) {
    if (archive.size() > kSkinPackLimit) return std::unexpected("主题包超过 4MiB");
    auto entries = read_entries(archive);
    if (!entries) return std::unexpected(std::move(entries.error()));
    const std::string* theme_name = nullptr;
    for (const auto& [name, data] : *entries) {
        if (pack_name_last_component(name) != kThemeFile) continue;
        if (theme_name) return std::unexpected("包内有多份 theme.json");
        theme_name = &name;
    }
    if (!theme_name) return std::unexpected("包内没有 theme.json");
    // The root is everything before theme.json, e.g. "wave-pack/theme.json" gives "wave-pack/", so
    // drawings are looked up at "wave-pack/patterns/<id>.svg".
    const std::string root = theme_name->substr(0, theme_name->size() - kThemeFile.size());
    auto skin = parse_skin_file(entries->at(*theme_name));
    if (!skin) return std::unexpected(std::move(skin.error()));
    SkinPack pack{std::move(*skin), {}};
    for (const auto& pattern : pack.skin.patterns) {
        for (const bool dark : {false, true}) {
            const std::string file = pattern.id + (dark ? ".dark.svg" : ".svg");
            const auto found = entries->find(root + "patterns/" + file);
            if (found == entries->end()) {
                // A missing dark drawing is allowed; only the light one is required.
                if (dark) continue;
                return std::unexpected("包内没有 patterns/" + file);
            }
            if (auto refused = drawing_refusal(found->second)) {
                return std::unexpected("图案 " + file + ": " + *refused);
            }
            pack.drawings.emplace_back(file, found->second);
        }
    }
    return pack;
}

}  // namespace karvo

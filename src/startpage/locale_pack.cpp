/*
 * Pulls the single locale.json out of an uploaded zip held in memory. Total size and entry count
 * are checked before any entry is read. Each entry is then examined in archive order: folders
 * skipped, escaping names refused, other file names skipped, a second locale.json refused, and the
 * match read with a byte cap.
 */
#include "src/startpage/locale_pack.hpp"

#include <algorithm>
#include <optional>

#include "core/base/unicode.hpp"
#include "core/codecs/zip_reader.hpp"
#include "src/startpage/locale_file.hpp"
#include "src/startpage/pack_entry_names.hpp"

namespace karvo {
namespace {

constexpr std::size_t kMaxEntries = 8;
constexpr std::uint64_t kMaxRatio = 100;

bool is_locale_folder_name(std::string_view name) {
    // A trailing slash or backslash marks a folder entry; both separators are accepted.
    return !name.empty() && (name.back() == '/' || name.back() == '\\');
}

}  // namespace

std::expected<std::string, std::string> extract_locale_pack(std::string_view archive) {
    namespace zip = core::zip;
    if (archive.size() > kLocalePackLimit) return std::unexpected("主题包超过 64KiB");
    auto opened = zip::ZipArchive::open(archive);
    if (!opened) return std::unexpected("不是有效的 zip");
    if (opened->size() > kMaxEntries) return std::unexpected("包内条目过多");
    std::optional<std::string> found;
    for (std::size_t index = 0; index < opened->size(); ++index) {
        auto entry = opened->entry(index);
        if (!entry) return std::unexpected(entry_read_error_text());
        if (is_locale_folder_name(entry->name)) continue;
        // Checked for every non-folder entry, including ones later skipped, so one escaping name
        // anywhere refuses the pack.
        if (pack_name_escapes(entry->name)) return std::unexpected("包内路径越界");
        const std::string_view last = pack_name_last_component(entry->name);
        // Matches locale.json at any depth, such as pack/locale.json.
        if (!core::is_valid_utf8(last) || last != "locale.json") continue;
        if (found) return std::unexpected("包内有多份同名文件");
        // A zero compressed size is raised to 1 so the ratio never divides by zero. Example: 60000
        // declared bytes from 500 compressed gives 120, above kMaxRatio, so refused.
        const std::uint64_t compressed = std::max<std::uint64_t>(entry->compressed_size, 1);
        if (entry->declared_size > kLocalePackLimit ||
            entry->declared_size / compressed > kMaxRatio) {
            return std::unexpected("解压后过大");
        }
        // The declared size comes from the archive itself, so the read is capped again; TooLarge
        // gets the same text as the declared-size check.
        auto data = opened->read(*entry, kLocalePackLimit);
        if (!data) {
            if (data.error() == zip::ZipError::TooLarge) return std::unexpected("解压后过大");
            return std::unexpected(entry_read_error_text());
        }
        found = std::move(*data);
    }
    if (!found) return std::unexpected("包内没有 locale.json");
    return std::move(*found);
}

}  // namespace karvo

/*
 * Finds an embedded web file by its path with a binary search over the table the build generates.
 */
#include "core/base/web_files.hpp"

#include <algorithm>

namespace karvo::core {

std::span<const EmbeddedFile> embedded_web_files() {
    return {kEmbeddedWebFiles, kEmbeddedWebFileCount};
}

std::optional<std::string_view> embedded_web_file(std::string_view path) {
    const auto files = embedded_web_files();
    // lower_bound depends on the table being sorted by path in byte order; the exact match is
    // checked after it.
    const auto it = std::lower_bound(
        files.begin(), files.end(), path,
        [](const EmbeddedFile& file, std::string_view wanted) { return file.path < wanted; });
    if (it == files.end() || it->path != path) return std::nullopt;
    return it->bytes;
}

}  // namespace karvo::core

#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string_view>

namespace karvo::core {

// A file of web/ built into the program: its path below web/ ("skins/karvo.json") and bytes.
struct EmbeddedFile {
    std::string_view path;
    std::string_view bytes;
};

// Every embedded file, in ascending byte order of its path.
std::span<const EmbeddedFile> embedded_web_files();

// The bytes of the embedded file at `path` below web/, or nothing.
std::optional<std::string_view> embedded_web_file(std::string_view path);

// Defined by the source the build generates from web/.
extern const EmbeddedFile kEmbeddedWebFiles[];
extern const std::size_t kEmbeddedWebFileCount;

}  // namespace karvo::core

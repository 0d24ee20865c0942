#pragma once

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>

namespace karvo {

// The display text of a failed file operation: the system's description and the error number.
std::string io_error_text(const std::error_code& error);

// How a file is replaced through its temporary sibling "<name>.tmp".
struct AtomicWrite {
    // Stands for the file name in the temporary name when the target has none in UTF-8.
    std::string_view fallback_name = "file";
    // A line feed written after the bytes.
    bool final_newline = false;
    // The folder flushed after the rename (a failure there is ignored).
    bool sync_folder = false;
    // The temporary file flushed to stable storage before the rename. Off only for a file that
    // is rewritten often and whose loss costs nothing but a redo.
    bool flush = true;
};

// Writes `bytes` to "<target>.tmp" beside `target` (creating the folder), flushes it to stable
// storage unless told not to, then renames it over `target`. On a failure the old target is
// unchanged and the temporary file is left as it is. "路径无效" for a path without a folder part.
std::expected<void, std::string> replace_file(const std::filesystem::path& target,
                                              std::string_view bytes, const AtomicWrite& how);

// The plain form: the bytes as given, the folder not flushed.
std::expected<void, std::string> write_file_atomic(const std::filesystem::path& target,
                                                   std::string_view bytes);

// True when `path` is a regular file, symbolic links followed.
bool is_regular_file_at(const std::filesystem::path& path);

}  // namespace karvo

/*
 * Explains a write failure by testing the folder first and then the file with access(2), and
 * clears an SQLite database together with its side files.
 */
#include "src/platform/writable_dir.hpp"

#include <unistd.h>

#include <cerrno>
#include <system_error>

namespace karvo {

namespace {

// Only EROFS and EACCES count as read-only; any other errno from access, such as one for a missing
// path, does not.
bool is_read_only(const std::filesystem::path& path) {
    // EROFS covers read-only mounts, which the superuser cannot write to either.
    return ::access(path.c_str(), W_OK) != 0 && (errno == EROFS || errno == EACCES);
}

}  // namespace

std::optional<std::string> read_only_cause(const std::filesystem::path& dir,
                                           const std::filesystem::path& file) {
    std::error_code ec;
    // The error code keeps is_directory and exists from throwing; an error reads as false, so that
    // path is skipped.
    if (std::filesystem::is_directory(dir, ec) && is_read_only(dir)) {
        return "the data directory " + dir.string() + " is read-only";
    }
    if (std::filesystem::exists(file, ec) && is_read_only(file)) {
        return file.string() + " is read-only";
    }
    return std::nullopt;
}

void remove_database_files(const std::filesystem::path& file) {
    std::error_code ignored;
    // The empty suffix removes the database itself; a missing file or a failed removal is ignored.
    for (const char* suffix : {"", "-wal", "-shm", "-journal"}) {
        std::filesystem::remove(file.string() + suffix, ignored);
    }
}

}  // namespace karvo

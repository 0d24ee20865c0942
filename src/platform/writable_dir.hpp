#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace karvo {

// Why a file in `dir` cannot be written, when the cause is that the folder or the file is
// read-only: "the data directory {dir} is read-only", else "{file} is read-only". Nothing
// when neither is read-only (or neither exists).
std::optional<std::string> read_only_cause(const std::filesystem::path& dir,
                                           const std::filesystem::path& file);

// Removes `file` and the journal files SQLite keeps beside it ("-wal", "-shm", "-journal").
void remove_database_files(const std::filesystem::path& file);

}  // namespace karvo

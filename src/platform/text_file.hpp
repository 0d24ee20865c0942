#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace karvo {

// The whole file's bytes; nothing when it cannot be opened or read.
std::optional<std::string> read_file_bytes(const std::filesystem::path& path);

// The whole file as text; nothing when it cannot be opened or read or is not valid UTF-8.
// Reads to the end rather than trusting the size, since /proc files report size 0.
std::optional<std::string> read_utf8_file(const std::filesystem::path& path);

// The text after any leading White_Space up to the next White_Space. `text` is valid UTF-8.
std::string_view first_word(std::string_view text);

}  // namespace karvo

#pragma once

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

#include "core/codecs/locale_file.hpp"

namespace karvo {

using core::LocaleFile;

// Reads a whole locale.json text: retired keys dropped, then id, name, every "strings" key
// (before any value) and every "queries" entry checked. The maps may be partial. The error
// is the user-facing text.
std::expected<LocaleFile, std::string> parse_locale_file(std::string_view text);

// The stored form: pretty JSON, map members in byte order, no final line feed.
std::string write_locale_json(const LocaleFile& locale);

// Stores a locale at `path` (normally locales/<id>/locale.json) like a skin file: through
// "locale.json.tmp", with a final line feed, flushed, the folder flushed after the rename.
std::expected<void, std::string> write_locale_file(const std::filesystem::path& path,
                                                   const LocaleFile& locale);

// "无法读取条目": an archive entry of an uploaded pack could not be read.
std::string entry_read_error_text();

}  // namespace karvo

#pragma once

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

#include "core/codecs/skin_file.hpp"

namespace karvo {

using core::Density;
using core::PatternDef;
using core::SkinFile;
using core::Tokens;

inline constexpr std::size_t kMaxSkinPatterns = 24;

// Reads a whole theme.json text and checks every rule of a skin but the folder-name rule of
// its id. The error is the user-facing text.
std::expected<SkinFile, std::string> parse_skin_file(std::string_view text);

// "颜色 {} 必须是 #rrggbb" for the first token, in token order, that is not "#" and six hex digits.
std::expected<void, std::string> check_skin_colours(const Tokens& tokens);

// "图案 id {}: {}".
std::string pattern_id_error(const PatternDef& pattern, std::string_view rule_error);

// The stored form: pretty JSON, "patterns" left out when empty, no final line feed.
std::string write_skin_json(const SkinFile& skin);

// Stores a skin at `path` (normally themes/<id>/theme.json) through "theme.json.tmp", with a
// final line feed, flushed to disk; the folder is flushed after the rename.
std::expected<void, std::string> write_skin_file(const std::filesystem::path& path,
                                                 const SkinFile& skin);

}  // namespace karvo

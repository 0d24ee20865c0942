#pragma once

#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "src/startpage/skin_file.hpp"

namespace karvo {

inline constexpr std::size_t kSkinPackLimit = 4'194'304;

// A checked skin pack: its skin and the drawings to install, as (file name, bytes) in the
// order of the skin's patterns, light before dark.
struct SkinPack {
    SkinFile skin;
    std::vector<std::pair<std::string, std::string>> drawings;
};

// Reads an uploaded skin pack (a zip archive) with every limit and name rule; the message
// refuses it. No entry name is ever used as a file path.
std::expected<SkinPack, std::string> read_skin_pack(std::string_view archive);

// Nothing when the drawing may be installed, else the reason: "不是 UTF-8 文本", "不是 SVG" or
// "不允许 <token>".
std::optional<std::string> drawing_refusal(std::string_view text);

}  // namespace karvo

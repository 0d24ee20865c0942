#pragma once

#include <cstddef>
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "src/startpage/skin_file.hpp"

namespace karvo {

struct AppearanceStore;

// "karvo": the skin every reader falls back to.
std::string_view default_skin_id();

// 0 to 5 for the built-in skins in their order, 6 for every other id.
std::size_t skin_rank(std::string_view id);

// The names of the folders under `folder` that are valid pack ids and hold `file_name` as a
// regular file, by rank, then byte order. An unreadable folder lists nothing.
std::vector<std::string> list_pack_ids(const std::filesystem::path& folder,
                                       std::string_view file_name);

// themes/<id>/theme.json of the store, parsed, with the id matching its folder.
std::expected<SkinFile, std::string> load_skin(const AppearanceStore& store, std::string_view id);

// themes/<id>/theme.json below the data directory.
std::filesystem::path skin_file_path(const AppearanceStore& store, std::string_view id);

// At start: the built-in skins into an empty library, then, for each built-in skin that loads,
// its built-in patterns when its list is empty and every missing pattern image. Existing
// files are never replaced.
std::expected<void, std::string> install_builtin_skins(AppearanceStore& store);

}  // namespace karvo

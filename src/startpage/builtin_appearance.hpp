#pragma once

#include <expected>
#include <optional>
#include <string>
#include <string_view>

namespace karvo {

struct AppearanceStore;

// Writes the built-in skins with their pattern images, then the built-in locales, where they
// are missing. Filled by the start page; until then nothing is written and nothing fails.
std::expected<void, std::string> seed_builtin_appearance(AppearanceStore& store);

// Installs the query words of the start page's locale for resolving. Filled by the start page;
// until then the resolver keeps its own words.
void install_start_vocabulary(AppearanceStore& store, std::optional<std::string_view> accept);

}  // namespace karvo

#pragma once

#include <expected>
#include <string>

namespace karvo {

struct AppearanceStore;

// Writes the built-in skins with their pattern images, then the built-in locales, where they
// are missing.
std::expected<void, std::string> seed_builtin_appearance(AppearanceStore& store);

}  // namespace karvo

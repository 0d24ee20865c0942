#pragma once

#include <expected>
#include <filesystem>
#include <string>

#include "core/codecs/background_settings.hpp"
#include "src/startpage/start_page_change.hpp"

namespace karvo {

using core::BackgroundSettings;
using core::Image;

struct AppearanceStore;

inline constexpr std::uint32_t kMinBackgroundStrength = 30;
inline constexpr std::uint32_t kMaxBackgroundStrength = 200;

// background/background.json and background/image below the data directory.
std::filesystem::path background_settings_path(const AppearanceStore& store);
std::filesystem::path background_image_path(const AppearanceStore& store);

// The stored settings, repaired: an unknown kind is "none", a pattern that is no pack id is
// "arcs", the strength is kept in 30–200, an image whose file is gone is dropped, and "image"
// without an image is "none". A missing or invalid file reads as the defaults. Never fails and
// never writes.
BackgroundSettings load_background(const AppearanceStore& store);

// Stores the settings with the revision after the stored one.
std::expected<StartPageChange, std::string> save_background(const AppearanceStore& store,
                                                            BackgroundSettings settings);

}  // namespace karvo

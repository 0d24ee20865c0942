#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace karvo {

// How the start page picks its colours: following the browser, or always light or dark.
enum class AppearanceMode : std::uint8_t { System, Light, Dark };

// "system", "light", "dark".
std::string_view appearance_mode_text(AppearanceMode mode);

// Exactly "system", "light" or "dark"; nothing for any other text.
std::optional<AppearanceMode> parse_appearance_mode(std::string_view text);

// A stored mode: "light" and "dark" as they are, every other text as System.
AppearanceMode stored_appearance_mode(std::string_view text);

}  // namespace karvo

/*
 * Converts start-page appearance modes to and from their stored words. Parsing is strict, while
 * reading a stored value falls back to System, so a damaged row still yields a mode.
 */
#include "src/startpage/appearance_mode.hpp"

namespace karvo {

std::string_view appearance_mode_text(AppearanceMode mode) {
    switch (mode) {
        case AppearanceMode::Light:
            return "light";
        case AppearanceMode::Dark:
            return "dark";
        case AppearanceMode::System:
            break;
    }
    // System reaches this shared return, and so does any value outside the three enumerators.
    return "system";
}

std::optional<AppearanceMode> parse_appearance_mode(std::string_view text) {
    if (text == "system") return AppearanceMode::System;
    if (text == "light") return AppearanceMode::Light;
    if (text == "dark") return AppearanceMode::Dark;
    return std::nullopt;
}

AppearanceMode stored_appearance_mode(std::string_view text) {
    const auto mode = parse_appearance_mode(text);
    return mode ? *mode : AppearanceMode::System;
}

}  // namespace karvo

#pragma once

#include <cstdint>
#include <string>

#include "core/json/reader.hpp"

namespace karvo {

// PUT …/appearance: both texts required, other keys ignored.
struct AppearanceBody {
    std::string skin_id;
    std::string mode;
};
core::json::Status read_appearance_body(core::json::Reader& reader, AppearanceBody& out);

// PUT …/background: all three required, other keys ignored; strength an unsigned 32-bit
// integer.
struct BackgroundBody {
    std::string kind;
    std::string pattern;
    std::uint32_t strength = 0;
};
core::json::Status read_background_body(core::json::Reader& reader, BackgroundBody& out);

// PUT …/locale: the locale id, other keys ignored.
struct LocaleChoice {
    std::string locale_id;
};
core::json::Status read_locale_choice(core::json::Reader& reader, LocaleChoice& out);

}  // namespace karvo

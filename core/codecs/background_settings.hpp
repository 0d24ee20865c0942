#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/json/reader.hpp"

namespace karvo::core {

// The stored background image's description.
struct Image {
    std::string mime;
    std::string hash;
    std::optional<std::uint32_t> width;
    std::optional<std::uint32_t> height;

    friend bool operator==(const Image&, const Image&) = default;
};

// background.json. "kind" is free text here; the loader keeps the kinds it knows.
struct BackgroundSettings {
    std::uint64_t revision = 0;
    std::string kind = "none";
    std::string pattern = "arcs";
    std::uint32_t strength = 100;
    std::optional<Image> image;

    friend bool operator==(const BackgroundSettings&, const BackgroundSettings&) = default;
};

// Unknown keys are refused at both levels.
json::Result<BackgroundSettings> deserialize_background_settings(std::string_view text);

}  // namespace karvo::core

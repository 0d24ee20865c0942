#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/json/reader.hpp"

namespace karvo::core {

enum class Density : std::uint8_t { Comfortable, Compact };

// "comfortable", "compact"
std::string_view density_text(Density value);

// The seven colours of one mode, as written; their syntax is checked after reading.
struct Tokens {
    std::string bg;
    std::string bg_raise;
    std::string fg;
    std::string fg_muted;
    std::string accent;
    std::string line;
    std::string danger;

    friend bool operator==(const Tokens&, const Tokens&) = default;
};

// One background pattern of a skin. "grain" is any number here; its range is checked later.
struct PatternDef {
    std::string id;
    std::map<std::string, std::string> name;  // language -> text
    std::optional<double> grain;

    friend bool operator==(const PatternDef&, const PatternDef&) = default;
};

// A skin's theme.json.
struct SkinFile {
    std::string id;
    std::string name;
    Density density = Density::Comfortable;
    Tokens light;
    Tokens dark;
    std::vector<PatternDef> patterns;

    friend bool operator==(const SkinFile&, const SkinFile&) = default;
};

// Unknown keys are refused at every level; a pattern's names keep the later of a repeated
// language.
json::Result<SkinFile> deserialize_skin_file(std::string_view text);

}  // namespace karvo::core

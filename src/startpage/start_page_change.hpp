#pragma once

#include <cstdint>
#include <limits>
#include <string>

namespace karvo {

// A stored change of the start page: the notice kind ("appearance", "locale", "background",
// "pins", ...) and the revision it produced.
struct StartPageChange {
    std::string kind;
    std::uint64_t revision = 0;

    friend bool operator==(const StartPageChange&, const StartPageChange&) = default;
};

// The revision after `revision`, staying at the largest value instead of wrapping.
constexpr std::uint64_t next_revision(std::uint64_t revision) {
    return revision == std::numeric_limits<std::uint64_t>::max() ? revision : revision + 1;
}

}  // namespace karvo

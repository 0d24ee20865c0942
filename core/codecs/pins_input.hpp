#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/json/reader.hpp"

namespace karvo::core {

// One requested pin: a capability id or a "bookmark:" reference, taken as text.
struct PinInput {
    std::string capability_id;
    std::optional<std::string> scheme;
    std::string section;

    friend bool operator==(const PinInput&, const PinInput&) = default;
};

// The body of a pin-board save. The revision is a signed 64-bit number: one outside that range
// is no revision at all.
struct PutInput {
    std::optional<std::int64_t> revision;
    std::vector<PinInput> pins;

    friend bool operator==(const PutInput&, const PutInput&) = default;
};

// Unknown keys are refused at both levels; a pin's "section" may be left out but not null.
json::Result<PutInput> deserialize_put_input(std::string_view text);

}  // namespace karvo::core

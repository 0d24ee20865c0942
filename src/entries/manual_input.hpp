#pragma once

#include <optional>
#include <string>

#include "core/json/reader.hpp"

namespace karvo {

// The body of POST /api/observations/manual. Every key is an optional text; null and absent
// mean the same, other keys are ignored.
struct ManualInput {
    std::optional<std::string> label = std::nullopt;
    std::optional<std::string> hostname = std::nullopt;
    std::optional<std::string> mac = std::nullopt;
    std::optional<std::string> service = std::nullopt;
    std::optional<std::string> endpoint = std::nullopt;
    std::optional<std::string> alias = std::nullopt;
};

// Reads the record from the next value (for the framework's body decoding).
core::json::Status read_manual_input(core::json::Reader& reader, ManualInput& out);

}  // namespace karvo

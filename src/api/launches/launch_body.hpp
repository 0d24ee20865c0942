#pragma once

#include <optional>
#include <string>

#include "core/json/reader.hpp"

namespace karvo {

// The body of POST /api/launches; other keys are ignored.
struct LaunchBody {
    std::string capability_id;          // decimal digits
    std::optional<std::string> scheme;  // null and absent alike: the system chooses
};

// Reads the record from the next value (for the framework's body decoding).
core::json::Status read_launch_body(core::json::Reader& reader, LaunchBody& out);

}  // namespace karvo

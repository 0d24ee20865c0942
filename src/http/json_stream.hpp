#pragma once

// Helpers for answers written piece by piece into their reply text.

#include <optional>
#include <string>

#include "core/json/json_text.hpp"
#include "core/json/writer.hpp"

namespace karvo {

// A small tree in place, in its compact form (keys in byte order).
void write_json_value(core::json::CompactWriter& out, const JsonValue& value);
// The text, or null.
void write_optional_string(core::json::CompactWriter& out, const std::optional<std::string>& text);

}  // namespace karvo

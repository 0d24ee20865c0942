#pragma once

#include <expected>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/json/reader.hpp"
#include "core/observe/attribute.hpp"

namespace karvo::core {

// The stored JSON form of a payload: compact, fields in declared order, absent optionals as
// null, an empty `txt` left out, `UserPin` as the bare string "UserPin".
std::string write_payload_json(std::span<const Attribute> payload);

// Reads the stored form (and the by-position body form). The error is the reader's message
// ending in " at line L column C"; no partial list is returned.
std::expected<std::vector<Attribute>, std::string> read_payload_json(std::string_view text);

// One attribute as the next value of `r`.
json::Status read_attribute(json::Reader& r, Attribute& out);

}  // namespace karvo::core

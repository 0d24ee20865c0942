#pragma once

#include <optional>
#include <span>
#include <string>
#include <vector>

#include "core/observe/attribute.hpp"
#include "core/observe/observation.hpp"

namespace karvo::core {

// The pins of the payload's Entry attributes that have UUID form, lower-cased, in payload
// order (repeats stay).
std::vector<std::string> entry_pins(std::span<const Attribute> payload);

// The first of the observation's entry pins.
std::optional<std::string> first_entry_pin(const Observation& observation);

}  // namespace karvo::core

#pragma once

#include <span>
#include <string>

#include "core/observe/attribute.hpp"

namespace karvo::core {

// The text that identifies a payload's facts whatever their order: one piece per attribute,
// the pieces sorted byte-wise and joined with line feeds. Stored with the observation and used
// as the value of the pin key, so its form must never change.
std::string observation_fingerprint(std::span<const Attribute> payload);

}  // namespace karvo::core

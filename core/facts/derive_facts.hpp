#pragma once

#include <span>

#include "core/facts/observed_facts.hpp"
#include "core/observe/attribute.hpp"

namespace karvo::core {

// What one observation's attributes tell: identity keys, addresses, aliases, capabilities with
// their endpoints, name hints and the parts only a manual entry may assert. Never fails; an
// attribute it cannot use adds nothing. Reads the service catalog registry.
ObservedFacts derive_facts(std::span<const Attribute> payload);

}  // namespace karvo::core

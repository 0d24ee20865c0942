#pragma once

#include <string>
#include <utility>
#include <vector>

#include "core/world/world.hpp"

namespace karvo::core {

// For every entity neither forgotten nor absorbed, in id order: its id and its keys written
// "Class:value", those texts sorted byte-wise. Two worlds with equal signatures bind the same
// keys to the same entities.
using IdentitySignature = std::vector<std::pair<EntityId, std::vector<std::string>>>;
IdentitySignature identity_signature(const World& world);

}  // namespace karvo::core

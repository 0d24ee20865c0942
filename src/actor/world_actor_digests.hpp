#pragma once

// Texts that stand for parts of the world, compared before and after each change to decide
// what must be published and what must be saved. Equal content gives equal texts; any change
// of a listed field changes them. Names are length-prefixed, so no name can fake a separator.

#include <string>
#include <string_view>

#include "core/store/usage.hpp"
#include "core/world/world.hpp"

namespace karvo {

// What readers see: live entities (id, display name, presence) and capabilities (id, name,
// presence, number of endpoints).
std::string projection_digest(const core::World& world);

// What the store keeps beyond that: observation times and the separated pairs.
std::string persistence_digest(const core::World& world);
// The same from the world's projection digest, rendered already.
std::string persistence_digest(const core::World& world, std::string_view projection);

// The launch statistics: count and last-used time per capability.
std::string usage_digest(const core::LaunchStats& usage);

}  // namespace karvo

#pragma once

#include <optional>
#include <string_view>

#include "core/base/ids.hpp"
#include "core/world/world.hpp"

namespace karvo::core {

// "dns-sd" or "upnp" when the entity's capabilities were seen through exactly one of the two;
// nothing when through both or neither (manual and other identities do not count).
std::optional<std::string_view> entity_source_family(const World& world, EntityId entity);

}  // namespace karvo::core

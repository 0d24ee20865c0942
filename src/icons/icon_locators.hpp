#pragma once

// How an icon names its target so that it outlives id changes: an entity by its best identity
// key, a capability by that name plus its natural key (or by its manual-entry identity).

#include <optional>
#include <string>
#include <string_view>

#include "core/world/records.hpp"
#include "core/world/world.hpp"

namespace karvo {

// "<class>:<value>" of the entity's best non-address key, else "entity:<id>".
std::string entity_icon_locator(const core::Entity& entity);

// The "manual:" identity when there is one, else "<entity locator>#<natural key>"; the entity
// is looked up by its stored id, absorption is not followed.
std::string capability_icon_locator(const core::World& world, const core::Capability& capability);

// The entity, or the end of its absorption chain; nothing for a missing or forgotten link or
// a chain longer than 15 links.
const core::Entity* live_entity_of(const core::World& world, core::EntityId id);

// The capability with `id` when its entity is live, else the one the locator names; nothing
// for a malformed locator.
const core::Capability* find_icon_capability(const core::World& world,
                                             std::optional<core::CapabilityId> id,
                                             std::string_view locator);

}  // namespace karvo

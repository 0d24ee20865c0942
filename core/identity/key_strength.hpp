#pragma once

#include <optional>

#include "core/base/identity_key.hpp"
#include "core/base/ids.hpp"
#include "core/identity/identity_indexes.hpp"

namespace karvo::core {

// Pin, agent, machine, mac, udn and site identify a device or site on their own.
bool is_strong_key(KeyClass c);

// Lower is stronger: pin, agent, machine, site 0; mac, udn 1; hostname 2; address 3.
int key_strength(KeyClass c);

// The entity the key (class and value together) is bound to.
std::optional<EntityId> key_owner(const KeyOwners& key_owners, const IdentityKey& key);

// True when for some strong class both entities hold keys of that class and the two value
// sets differ. A class that only one of them holds never conflicts.
bool strong_keys_conflict(const EntityKeys& entity_keys, EntityId a, EntityId b);

}  // namespace karvo::core

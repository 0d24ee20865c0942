#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "core/world/records.hpp"
#include "src/names/names_map.hpp"

namespace karvo {

// The key the user's choices for this device are stored under: its smallest mac, udn, site or
// hostname identity (in that order of preference), else the address of its first IPv4
// locator (or of its first locator), else "entity:" and its id. Stable for as long as the
// entity's identities and locators are.
std::string device_key(const core::Entity& entity);

// The endpoint part of a capability-name key: "{scheme}:{port}", or the scheme alone.
std::string endpoint_name_key(const core::Endpoint& endpoint);

// The user-given device name: the value under the first of the entity's candidate keys (its
// mac keys, its device key, the ip keys of its locators) found in the map.
std::optional<std::string_view> device_alias(const core::Entity& entity, const NamesMap& names);

struct CapabilityAlias {
    std::string_view name;  // into the map
    std::string key;        // the capability-name key it was found under
};

// The user-given name of a capability with these endpoints. Every endpoint is tried with a
// better candidate key before any endpoint with the next one.
std::optional<CapabilityAlias> capability_alias(const core::Entity& entity,
                                                std::span<const core::Endpoint> endpoints,
                                                const NamesMap& names);

}  // namespace karvo

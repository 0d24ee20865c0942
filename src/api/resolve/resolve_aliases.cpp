/*
 * Turns the user's stored device names and capability names into the alias maps the resolver ranks
 * with, keyed by entity id and by capability id. Both functions return an empty map at once when
 * no names are stored, without walking the world.
 */
#include "src/api/resolve/resolve_aliases.hpp"

#include <string>

#include "src/names/device_keys.hpp"

namespace karvo {

core::DeviceNames device_alias_words(const core::World& world, const NamesMap& device_names) {
    core::DeviceNames aliases;
    if (device_names.empty()) return aliases;
    for (const auto& [id, entity] : world.entities) {
        if (!entity.is_active()) continue;
        if (const auto name = device_alias(entity, device_names)) {
            // Inserting with a hint at the end saves a search only when the ids arrive in the same
            // order as the alias map's keys.
            aliases.emplace_hint(aliases.end(), id, std::string(*name));
        }
    }
    return aliases;
}

core::CapabilityNames capability_alias_words(const core::World& world,
                                             const NamesMap& capability_names) {
    core::CapabilityNames aliases;
    if (capability_names.empty()) return aliases;
    for (const auto& [id, capability] : world.capabilities) {
        const auto entity = world.entities.find(capability.entity_id);
        // A capability whose entity is missing gets no alias, because the alias is looked up on
        // the entity.
        if (entity == world.entities.end()) continue;
        if (const auto alias =
                capability_alias(entity->second, capability.endpoints, capability_names)) {
            aliases.emplace_hint(aliases.end(), id, std::string(alias->name));
        }
    }
    return aliases;
}

}  // namespace karvo

/*
 * Derives text locators for icon targets from identity keys and resolves them back against a
 * world. An entity's locator is its best non-address key, ranked by key_priority and then by key
 * order. An entity with no such key falls back to its id under the "entity:" prefix. A
 * capability's locator appends "#" and its natural key, unless the capability carries a manual
 * identity, which is used whole. find_icon_capability reverses this: it reads "entity:" parts
 * through live_entity_of and key parts by scanning active entities.
 */
#include "src/icons/icon_locators.hpp"

#include <algorithm>

#include "core/base/ids.hpp"
#include "core/world/capability_index.hpp"

namespace karvo {
namespace {

constexpr std::string_view kEntityPrefix = "entity:";
// Bounds the absorption walk so that a cycle still ends; 16 look-ups allow at most 15 absorbed
// links before the entity that is returned.
constexpr int kMaxChainLookups = 16;

// Lower is better. Values not listed fall through to 3, the same rank as Address.
int key_priority(core::KeyClass key_class) {
    switch (key_class) {
        case core::KeyClass::Pin:
        case core::KeyClass::Agent:
        case core::KeyClass::Machine:
        case core::KeyClass::Site:
            return 0;
        case core::KeyClass::Mac:
        case core::KeyClass::Udn:
            return 1;
        case core::KeyClass::Hostname:
            return 2;
        case core::KeyClass::Address:
            break;
    }
    return 3;
}

// Text with the manual identity prefix is a complete locator and has no "#" part.
bool is_manual_locator(std::string_view text) {
    return text.size() >= core::kManualIdentityPrefix.size() && text.starts_with(core::kManualIdentityPrefix);
}

// Live means present and active; absorption is not followed here.
bool entity_is_live(const core::World& world, core::EntityId id) {
    const core::Entity* entity = world.entity(id);
    return entity && entity->is_active();
}

bool has_identity(const core::Capability& capability, std::string_view text) {
    return std::ranges::find(capability.identities, text) != capability.identities.end();
}

// The entity a locator's entity part names: "entity:<id>" through its absorption chain, else
// the first live entity holding the key "<class>:<value>".
const core::Entity* locator_entity(const core::World& world, std::string_view part) {
    if (part.starts_with(kEntityPrefix)) {
        // An id that does not parse gives nothing; a parsed id is walked to the end of its
        // absorption chain.
        auto id = core::parse_u128(part.substr(kEntityPrefix.size()));
        if (!id) return nullptr;
        return live_entity_of(world, core::EntityId{*id});
    }
    // Splits at the first colon, so the value may itself contain colons: "<class>:a:b" gives the
    // value "a:b".
    const auto colon = part.find(':');
    if (colon == std::string_view::npos) return nullptr;
    const std::string_view class_text = part.substr(0, colon);
    const std::string_view value = part.substr(colon + 1);
    // The first active holder in world.entities iteration order wins.
    for (const auto& [id, entity] : world.entities) {
        if (!entity.is_active()) continue;
        for (const auto& key : entity.identity_keys) {
            if (core::stored_text(key.key_class) == class_text && key.value == value) {
                return &entity;
            }
        }
    }
    return nullptr;
}

}  // namespace

std::string entity_icon_locator(const core::Entity& entity) {
    const core::IdentityKey* best = nullptr;
    // Example: with keys Mac and Hostname, Mac wins (rank 1 against 2). Between two keys of equal
    // rank, the smaller one by operator< wins. Address keys are never chosen.
    for (const auto& key : entity.identity_keys) {
        if (key.key_class == core::KeyClass::Address) continue;
        if (!best) {
            best = &key;
            continue;
        }
        const int a = key_priority(key.key_class);
        const int b = key_priority(best->key_class);
        if (a < b || (a == b && key < *best)) best = &key;
    }
    // Without a non-address key, the locator depends on the id and does not survive an id change.
    if (!best) return std::string(kEntityPrefix) + core::id_text(entity.id);
    return std::string(core::stored_text(best->key_class)) + ":" + best->value;
}

std::string capability_icon_locator(const core::World& world, const core::Capability& capability) {
    // The first manual identity wins and replaces the whole "entity#key" form.
    for (const auto& identity : capability.identities) {
        if (is_manual_locator(identity)) return identity;
    }
    const core::Entity* entity = world.entity(capability.entity_id);
    // A missing entity still yields a locator, built from the stored entity id.
    std::string part = entity ? entity_icon_locator(*entity)
                              : std::string(kEntityPrefix) + core::id_text(capability.entity_id);
    return part + "#" + capability.natural_key;
}

const core::Entity* live_entity_of(const core::World& world, core::EntityId id) {
    for (int lookups = 0; lookups < kMaxChainLookups; ++lookups) {
        const core::Entity* entity = world.entity(id);
        // A missing or forgotten entity anywhere along the chain ends the walk with nothing.
        if (!entity || entity->forgotten) return nullptr;
        if (!entity->absorbed_by) return entity;
        id = *entity->absorbed_by;
    }
    return nullptr;
}

const core::Capability* find_icon_capability(const core::World& world,
                                             std::optional<core::CapabilityId> id,
                                             std::string_view locator) {
    if (id) {
        const auto found = world.capabilities.find(*id);
        // The id path requires the capability's stored entity to be present and active.
        if (found != world.capabilities.end() && entity_is_live(world, found->second.entity_id)) {
            return &found->second;
        }
    }
    // Manual locators match any capability whose entity is live and that holds the same identity
    // text.
    if (is_manual_locator(locator)) {
        for (const auto& [capability_id, capability] : world.capabilities) {
            if (entity_is_live(world, capability.entity_id) && has_identity(capability, locator)) {
                return &capability;
            }
        }
        return nullptr;
    }
    // Splits at the first "#"; text without one names nothing.
    const auto hash = locator.find('#');
    if (hash == std::string_view::npos) return nullptr;
    const core::Entity* entity = locator_entity(world, locator.substr(0, hash));
    if (!entity) return nullptr;
    const std::string_view key = locator.substr(hash + 1);
    for (const auto& [capability_id, capability] : world.capabilities) {
        if (capability.entity_id != entity->id) continue;
        // The key part matches either the natural key or an identity; the first capability in
        // iteration order wins.
        if (capability.natural_key == key || has_identity(capability, key)) return &capability;
    }
    return nullptr;
}

}  // namespace karvo

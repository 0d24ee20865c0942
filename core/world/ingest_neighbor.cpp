#include <algorithm>
#include <optional>

#include "core/identity/key_strength.hpp"
#include "core/world/ingest_steps.hpp"
#include "core/world/sort_orders.hpp"

namespace karvo::core {
namespace {

std::optional<IdentityKey> first_mac_key(const std::vector<IdentityKey>& keys) {
    for (const auto& k : keys) {
        if (k.key_class == KeyClass::Mac) return k;
    }
    return std::nullopt;
}

// The current active entities with a LAN locator at the address, in id order. Every locator
// rests on a locator edge at its address, so the address index names the candidates (a
// neighbour row is reported again and again; a walk over every entity made each report cost
// the world) and the entity's own locators decide.
std::vector<EntityId> devices_at(const World& world, const IpAddr& ip) {
    std::vector<EntityId> candidates;
    const auto [first, last] = world.support.at_address(ip);
    for (auto it = first; it != last; ++it) candidates.push_back(std::get<2>(*it));
    sort_unique_ids(candidates);
    std::vector<EntityId> found;
    for (EntityId id : candidates) {
        const auto e = world.entities.find(id);
        if (e == world.entities.end()) continue;
        const Entity& entity = e->second;
        if (!entity.is_active() || entity.presence != Presence::Current) continue;
        const bool here = std::any_of(
            entity.locators.begin(), entity.locators.end(),
            [&](const Locator& l) { return l.scope == AddressScope::Lan && l.ip == ip; });
        if (here) found.push_back(id);
    }
    return found;
}

// Whether the devices cannot all be the one device the MAC names.
bool conflicts(const World& world, const std::vector<EntityId>& devices, const IdentityKey& mac) {
    for (EntityId id : devices) {
        const auto& keys = world.entities.at(id).identity_keys;
        if (std::any_of(keys.begin(), keys.end(), [&](const IdentityKey& k) {
                return k.key_class == KeyClass::Mac && k.value != mac.value;
            })) {
            return true;
        }
    }
    for (std::size_t i = 0; i < devices.size(); ++i) {
        for (std::size_t j = i + 1; j < devices.size(); ++j) {
            if (world.separations.contains({devices[i], devices[j]}) ||
                strong_keys_conflict(world.entity_keys, devices[i], devices[j])) {
                return true;
            }
        }
    }
    return false;
}

}  // namespace

bool is_neighbor_tie(const Observation& observation, const ObservedFacts& facts) {
    if (observation.source != "neighbor") return false;
    bool mac = false;
    for (const auto& k : facts.keys) {
        switch (k.key_class) {
            case KeyClass::Mac:
                mac = true;
                break;
            case KeyClass::Address:
            case KeyClass::Site:
                break;
            default:
                return false;
        }
    }
    return mac && !facts.locators.empty() && facts.capabilities.empty() && !facts.user_pin;
}

void tie_neighbor_mac(World& world, const ObservedFacts& facts, std::vector<WorldChange>& changes) {
    const IdentityKey mac = *first_mac_key(facts.keys);
    for (const auto& locator : facts.locators) {
        if (locator.scope != AddressScope::Lan) continue;
        std::vector<EntityId> devices = devices_at(world, locator.ip);
        if (devices.empty()) continue;
        if (conflicts(world, devices, mac)) {
            world.record_ambiguity(mac, AmbiguityReason::ConflictingStrongKeys, devices, changes);
            continue;
        }
        sort_entity_ids_by_creation(devices, world.entities);
        for (std::size_t i = 1; i < devices.size(); ++i) {
            world.merge_entities(devices.front(), devices[i], changes);
        }
        world.bind_identity_key(devices.front(), mac);
    }
}

}  // namespace karvo::core

/*
 * Ranks identity key classes by strength and compares two entities' strong keys through the
 * EntityKeys index. strong_keys_conflict looks up each entity's key set once with keys_of. For
 * every class in kStrongClasses it then collects both value lists with values_of and reports a
 * conflict on the first class both hold with differing values.
 */
#include "core/identity/key_strength.hpp"

#include <array>
#include <string>
#include <vector>

namespace karvo::core {

namespace {

// Only these classes are compared by strong_keys_conflict; is_strong_key instead counts every
// class except hostname and address.
constexpr std::array kStrongClasses = {KeyClass::Pin, KeyClass::Agent, KeyClass::Machine,
                                       KeyClass::Mac, KeyClass::Udn,   KeyClass::Site};

// The entity's values of one class, ascending and distinct (the key set is ordered by class,
// then value).
std::vector<std::string> values_of(const std::set<IdentityKey>* keys, KeyClass c) {
    std::vector<std::string> values;
    // An entity missing from the index has no values, so it conflicts with nothing.
    if (keys == nullptr) return values;
    for (const auto& k : *keys) {
        if (k.key_class == c) values.push_back(k.value);
    }
    return values;
}

const std::set<IdentityKey>* keys_of(const EntityKeys& entity_keys, EntityId id) {
    auto it = entity_keys.find(id);
    return it == entity_keys.end() ? nullptr : &it->second;
}

}  // namespace

bool is_strong_key(KeyClass c) {
    return c != KeyClass::Hostname && c != KeyClass::Address;
}

int key_strength(KeyClass c) {
    switch (c) {
        case KeyClass::Mac:
        case KeyClass::Udn:
            return 1;
        case KeyClass::Hostname:
            return 2;
        case KeyClass::Address:
            return 3;
        default:
            return 0;
    }
}

std::optional<EntityId> key_owner(const KeyOwners& key_owners, const IdentityKey& key) {
    auto it = key_owners.find(key);
    if (it == key_owners.end()) return std::nullopt;
    return it->second;
}

bool strong_keys_conflict(const EntityKeys& entity_keys, EntityId a, EntityId b) {
    const auto* keys_a = keys_of(entity_keys, a);
    const auto* keys_b = keys_of(entity_keys, b);
    for (KeyClass c : kStrongClasses) {
        const auto va = values_of(keys_a, c);
        const auto vb = values_of(keys_b, c);
        // Lists compare as wholes: mac {x} against mac {x, y} conflicts, while mac {x} against no
        // mac keys does not.
        if (!va.empty() && !vb.empty() && va != vb) return true;
    }
    return false;
}

}  // namespace karvo::core

/*
 * Decides how an observation's identity keys relate to existing entities, reading the key-owner,
 * entity-key, separation and creation-order indexes without changing them. match_identity splits
 * the keys into strong keys and one host name, then collects the distinct owners of the strong
 * keys. It picks an outcome by the number of owners: none, one or several. Several owners merge
 * into the oldest when mergeable allows it; otherwise strongest_owner settles on one owner or
 * reports the case as ambiguous.
 */
#include "core/identity/match_identity.hpp"

#include <algorithm>
#include <cstdint>
#include <limits>

#include "core/identity/key_strength.hpp"

namespace karvo::core {

namespace {

std::vector<IdentityKey> without_address_keys(std::span<const IdentityKey> keys) {
    std::vector<IdentityKey> out;
    for (const auto& k : keys) {
        if (k.key_class != KeyClass::Address) out.push_back(k);
    }
    return out;
}

bool holds_strong_key(const EntityKeys& entity_keys, EntityId id) {
    auto it = entity_keys.find(id);
    if (it == entity_keys.end()) return false;
    return std::any_of(it->second.begin(), it->second.end(),
                       [](const IdentityKey& k) { return is_strong_key(k.key_class); });
}

// Every pair is checked, so one separated pair or one strong-key conflict anywhere among the
// owners blocks the whole merge. Separations store the smaller id first, hence minmax.
bool mergeable(const std::vector<EntityId>& owners, const EntityKeys& entity_keys,
               const Separations& separations) {
    for (std::size_t i = 0; i < owners.size(); ++i) {
        for (std::size_t j = i + 1; j < owners.size(); ++j) {
            const auto pair = std::minmax(owners[i], owners[j]);
            if (separations.contains({pair.first, pair.second})) return false;
            if (strong_keys_conflict(entity_keys, owners[i], owners[j])) return false;
        }
    }
    return true;
}

// The oldest owner; one without a creation second counts as the youngest, and on a tie the
// earlier in the list wins.
EntityId oldest(const std::vector<EntityId>& owners, const EntityOrder& entity_order) {
    auto order_of = [&](EntityId id) {
        auto it = entity_order.find(id);
        return it == entity_order.end() ? std::numeric_limits<std::int64_t>::max() : it->second;
    };
    EntityId best = owners.front();
    std::int64_t best_order = order_of(best);
    // The front owner is checked again harmlessly. Replacing only on a strictly lower second keeps
    // the earlier owner on ties: owners [7, 3], both at second 100, give 7.
    for (EntityId id : owners) {
        if (const auto o = order_of(id); o < best_order) {
            best = id;
            best_order = o;
        }
    }
    return best;
}

// Not mergeable: the owner of the strongest key wins; two owners at the same strength leave
// the case open.
IdentityMatch strongest_owner(const std::vector<IdentityKey>& strong, const KeyOwners& key_owners,
                              AmbiguityRecord record) {
    std::optional<EntityId> best;
    int best_strength = 0;
    // Only reached with at least two owners, so some strong key has an owner and best is set by
    // the end. Returns Ambiguous as soon as a different owner reaches the current best strength,
    // e.g. two owners of mac keys with nothing stronger seen before.
    for (const auto& k : strong) {
        const auto owner = key_owner(key_owners, k);
        if (!owner) continue;
        const int strength = key_strength(k.key_class);
        if (!best || strength < best_strength) {
            best = owner;
            best_strength = strength;
        } else if (strength == best_strength && *owner != *best) {
            return Ambiguous{std::move(record)};
        }
    }
    // The winner is given no keys; the record of the conflict travels with the answer.
    return Attach{*best, {}, std::move(record)};
}

}  // namespace

IdentityMatch match_identity(const KeyOwners& key_owners, const EntityKeys& entity_keys,
                             const Separations& separations, const EntityOrder& entity_order,
                             std::span<const IdentityKey> keys) {
    std::vector<IdentityKey> strong;
    std::optional<IdentityKey> hostname;
    for (const auto& k : keys) {
        if (is_strong_key(k.key_class)) {
            strong.push_back(k);
        } else if (k.key_class == KeyClass::Hostname && !hostname) {
            hostname = k;
        }
    }

    const std::optional<EntityId> hostname_owner =
        hostname ? key_owner(key_owners, *hostname) : std::nullopt;

    if (strong.empty()) {
        if (!hostname) return NoKeys{};
        if (!hostname_owner) return Create{{*hostname}, std::nullopt};
        return Attach{*hostname_owner, {*hostname}, std::nullopt};
    }

    std::vector<EntityId> owners;
    for (const auto& k : strong) {
        const auto owner = key_owner(key_owners, k);
        // Owners keep the order of their first strong key, without repeats; strong keys nobody
        // owns add no owner.
        if (owner && std::find(owners.begin(), owners.end(), *owner) == owners.end()) {
            owners.push_back(*owner);
        }
    }

    if (owners.size() == 1) {
        const EntityId entity = owners.front();
        Attach answer{entity, strong, std::nullopt};
        // The host name joins the keys only when it is free or already this entity's. When another
        // entity owns it, it is left out and a collision between the two entities is recorded.
        if (hostname && (!hostname_owner || *hostname_owner == entity)) {
            answer.keys.push_back(*hostname);
        } else if (hostname) {
            answer.ambiguity = AmbiguityRecord{hostname->key_class,
                                               hostname->value,
                                               {*hostname_owner, entity},
                                               AmbiguityReason::HostnameCollision};
        }
        return answer;
    }

    if (owners.empty()) {
        // No key is owned yet: a new entity gets every non-address key, any host names included.
        if (!hostname_owner) return Create{without_address_keys(keys), std::nullopt};
        // An entity with strong keys of its own keeps its host name; a host-name-only entity
        // adopts the newcomer's keys.
        if (holds_strong_key(entity_keys, *hostname_owner)) {
            return Create{strong, HostnameClaim{*hostname, *hostname_owner}};
        }
        return Attach{*hostname_owner, without_address_keys(keys), std::nullopt};
    }

    // The record is keyed by the first strong key and lists the owners in the order they were
    // found.
    AmbiguityRecord record{strong.front().key_class, strong.front().value, owners,
                           AmbiguityReason::ConflictingStrongKeys};
    if (mergeable(owners, entity_keys, separations)) {
        const EntityId survivor = oldest(owners, entity_order);
        std::vector<EntityId> absorbed;
        for (EntityId id : owners) {
            if (id != survivor) absorbed.push_back(id);
        }
        // Absorbed entities keep the owner order, with the survivor left out.
        return Merge{std::move(absorbed), without_address_keys(keys), survivor};
    }
    return strongest_owner(strong, key_owners, std::move(record));
}

}  // namespace karvo::core

#pragma once

#include <optional>
#include <span>
#include <variant>
#include <vector>

#include "core/base/identity_key.hpp"
#include "core/base/ids.hpp"
#include "core/identity/ambiguity.hpp"
#include "core/identity/identity_indexes.hpp"

namespace karvo::core {

// The observation's host name is already another entity's, which keeps it.
struct HostnameClaim {
    IdentityKey key;
    EntityId owner;
    friend bool operator==(const HostnameClaim&, const HostnameClaim&) = default;
};

// Nothing to identify a device by.
struct NoKeys {
    friend bool operator==(const NoKeys&, const NoKeys&) = default;
};
// A new entity, given these keys.
struct Create {
    std::vector<IdentityKey> keys;
    std::optional<HostnameClaim> claim;
    friend bool operator==(const Create&, const Create&) = default;
};
// An existing entity, given these keys (may be none).
struct Attach {
    EntityId entity;
    std::vector<IdentityKey> keys;
    std::optional<AmbiguityRecord> ambiguity;
    friend bool operator==(const Attach&, const Attach&) = default;
};
// Several entities that are one: the others fold into the survivor, which gets the keys.
struct Merge {
    std::vector<EntityId> absorbed;
    std::vector<IdentityKey> keys;
    EntityId survivor;
    friend bool operator==(const Merge&, const Merge&) = default;
};
// Conflicting evidence: nothing is bound, the conflict is recorded.
struct Ambiguous {
    AmbiguityRecord ambiguity;
    friend bool operator==(const Ambiguous&, const Ambiguous&) = default;
};

using IdentityMatch = std::variant<NoKeys, Create, Attach, Merge, Ambiguous>;

// What an observation's keys (sorted by class, then value, without repeats) say about the
// world's entities. Reads the indexes only; address keys never take part and no answer lists
// them.
IdentityMatch match_identity(const KeyOwners& key_owners, const EntityKeys& entity_keys,
                             const Separations& separations, const EntityOrder& entity_order,
                             std::span<const IdentityKey> keys);

}  // namespace karvo::core

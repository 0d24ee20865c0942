#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/enums.hpp"
#include "core/base/identity_key.hpp"
#include "core/base/ids.hpp"

namespace karvo::core {

enum class AmbiguityReason : std::uint8_t { HostnameCollision, ConflictingStrongKeys };

std::string_view stored_text(AmbiguityReason v);  // "hostname-collision", ...
std::optional<AmbiguityReason> parse_ambiguity_reason(std::string_view text);

// One open identity conflict about the key (key_class, value).
struct AmbiguityRecord {
    KeyClass key_class = KeyClass::Hostname;
    std::string value;
    std::vector<EntityId> entities;  // ascending and without repeats when recorded
    AmbiguityReason reason = AmbiguityReason::HostnameCollision;

    IdentityKey key() const { return IdentityKey{key_class, value}; }
    friend bool operator==(const AmbiguityRecord&, const AmbiguityRecord&) = default;
};

}  // namespace karvo::core

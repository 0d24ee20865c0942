#pragma once

#include "core/identity/ambiguity.hpp"
#include "core/json/json_text.hpp"
#include "core/world/colocation_group.hpp"

namespace karvo {

// {"entities": ids in the record's order, "key": "Hostname:nas.local", "reason":
// "HostnameCollision" or "ConflictingStrongKeys"}.
JsonValue ambiguity_json(const core::AmbiguityRecord& record);

// {"members": the two ids, "name", "primary"}.
JsonValue colocation_json(const core::ColocationGroup& group);

}  // namespace karvo

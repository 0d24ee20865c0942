#pragma once

#include <cstdint>

#include "core/base/ids.hpp"
#include "core/base/persistent_map.hpp"
#include "core/base/timestamp.hpp"

namespace karvo::core {

// Launch statistics of one capability, kept beside the world (the engine never changes them).
struct Usage {
    Timestamp last_used_at;
    std::uint32_t use_count = 0;
    friend bool operator==(const Usage&, const Usage&) = default;
};

// Shared by the copies readers get: a launch writes one row, a publication copies no rows.
using LaunchStats = PersistentMap<CapabilityId, Usage>;

}  // namespace karvo::core

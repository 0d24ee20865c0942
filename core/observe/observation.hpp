#pragma once

#include <optional>
#include <string>
#include <vector>

#include "core/base/enums.hpp"
#include "core/base/ids.hpp"
#include "core/base/timestamp.hpp"
#include "core/observe/attribute.hpp"

namespace karvo::core {

// One piece of evidence from one source. Its fingerprint and status are computed when needed.
struct Observation {
    ObservationId id;
    std::string source;
    std::vector<Attribute> payload;
    Timestamp first_seen_at;
    Timestamp last_seen_at;
    std::optional<Timestamp> expires_at;  // none: never expires
    std::optional<Timestamp> retracted_at;

    // Not retracted, and no expiry or one later than t (an expiry equal to t is over).
    bool is_live(const Timestamp& t) const {
        return !retracted_at && (!expires_at || t < *expires_at);
    }

    friend bool operator==(const Observation&, const Observation&) = default;
};

// The status written with the row at a save made at `save_time`: retracted, else expired when
// the expiry is not later than the save, else active.
ObservationStatus observation_status(const Observation& o, const Timestamp& save_time);

}  // namespace karvo::core

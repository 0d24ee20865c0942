/*
 * Derives the saved status: retraction outranks expiry, and an expiry equal to the save time
 * already counts as expired.
 */
#include "core/observe/observation.hpp"

namespace karvo::core {

ObservationStatus observation_status(const Observation& o, const Timestamp& save_time) {
    if (o.retracted_at) return ObservationStatus::Retracted;
    if (o.expires_at && *o.expires_at <= save_time) return ObservationStatus::Expired;
    return ObservationStatus::Active;
}

}  // namespace karvo::core

/*
 * Replaces a manual observation with a new version that keeps its pin. The old version must exist,
 * be manual and be unretracted, and the new one must pass preview_manual_match. The new version is
 * then ingested, the old one is retracted at the new version's sighting time, and the revision is
 * raised.
 */
#include "core/observe/fingerprint.hpp"
#include "core/world/ingest_entry_pins.hpp"
#include "core/world/world.hpp"

namespace karvo::core {

std::expected<ManualEditOutcome, EntryError> World::edit_manual_observation(ObservationId old_id,
                                                                            Observation next) {
    const auto refuse = [](EntryErrorKind kind,
                           std::optional<ObservationId> current = std::nullopt) {
        return std::unexpected(EntryError{kind, current});
    };
    const auto old = observations.find(old_id);
    if (old == observations.end()) return refuse(EntryErrorKind::Missing);
    if (old->second.source != "manual") return refuse(EntryErrorKind::NotManual);
    const std::optional<std::string> old_pin = first_entry_pin(old->second);
    if (!old_pin) return refuse(EntryErrorKind::NotManual);
    if (old->second.retracted_at) {
        // The refusal carries the pin's current unretracted manual observation, if there is one.
        return refuse(EntryErrorKind::Superseded, manual_observation_for_pin(*old_pin));
    }
    const std::optional<std::string> new_pin = first_entry_pin(next);
    if (!new_pin || *new_pin != *old_pin) return refuse(EntryErrorKind::PinMismatch);
    if (auto preview = preview_manual_match(next); !preview) {
        return std::unexpected(preview.error());
    }

    const std::string fingerprint = observation_fingerprint(next.payload);
    if (fingerprint == observation_fingerprint(old->second.payload)) {
        // An unchanged payload changes nothing: the old id and the current revision come back with
        // no changes, and nothing is retracted.
        return ManualEditOutcome{old_id, {}, revision};
    }
    const Timestamp retract_at = next.last_seen_at;
    ManualEditOutcome outcome;
    ingest_observation(std::move(next), outcome.changes);
    // The new version is found again through its fingerprint; one that is not live at its own
    // sighting time is never indexed, so the edit is then refused as NoEntry.
    const auto stored = active_index.find({"manual", fingerprint});
    if (stored == active_index.end()) return refuse(EntryErrorKind::NoEntry);
    outcome.observation_id = stored->second;
    apply_decision(Decision{retract_at, Retract{old_id}}, outcome.changes);
    outcome.revision = ++revision;
    return outcome;
}

}  // namespace karvo::core

/*
 * Turns the engine's change notices into broadcast events and decides whether readers need a new
 * snapshot. `publish_changes` passes the same notices to both `needs_publication` and
 * `events_for`. `bare_world_event` stands in when something shown changed without a notice to name
 * it.
 */
#include "src/actor/world_actor_events.hpp"

#include <algorithm>
#include <string>

namespace karvo {

using core::WorldChangeKind;

WorldEvent world_event(const core::WorldChange& change, std::uint64_t revision) {
    WorldEvent event;
    event.revision = revision;
    event.kind = std::string(core::event_name(change.kind));
    // Each kind copies only the ids it carries. AmbiguityChanged and ObservationRecorded events
    // hold just the kind and the revision.
    switch (change.kind) {
        case WorldChangeKind::EntityUpserted:
        case WorldChangeKind::EntityPresence:
        case WorldChangeKind::EntityForgotten:
            event.entity_id = change.entity;
            break;
        case WorldChangeKind::EntityMerged:
            event.entity_id = change.entity;
            event.absorbed_by = change.absorbed_by;
            break;
        case WorldChangeKind::CapabilityUpserted:
        case WorldChangeKind::CapabilityPresence:
            event.capability_id = change.capability;
            break;
        case WorldChangeKind::AmbiguityChanged:
        case WorldChangeKind::ObservationRecorded:
            break;
    }
    return event;
}

WorldEvent bare_world_event(std::uint64_t revision) {
    WorldEvent event;
    event.revision = revision;
    event.kind = "entity.upsert";
    return event;
}

bool needs_publication(bool projection_changed, bool usage_changed,
                       std::span<const core::WorldChange> changes) {
    if (projection_changed || usage_changed) return true;
    // With only ObservationRecorded notices and no projection or statistics change, this gives
    // false and no snapshot is made.
    return std::ranges::any_of(changes, [](const core::WorldChange& change) {
        return change.kind != WorldChangeKind::ObservationRecorded;
    });
}

std::vector<WorldEvent> events_for(std::span<const core::WorldChange> changes,
                                   bool projection_changed, std::uint64_t revision) {
    std::vector<WorldEvent> events;
    for (const core::WorldChange& change : changes) events.push_back(world_event(change, revision));
    // With no notices but a changed projection, one bare event goes out. When any notice exists,
    // each becomes its own event and no bare event is added.
    if (events.empty() && projection_changed) events.push_back(bare_world_event(revision));
    return events;
}

}  // namespace karvo

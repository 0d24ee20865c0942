/*
 * Dispatches one world command to observation ingest, a decision or a clock tick, gathering the
 * changes it caused and stamping them with the new revision.
 */
#include <utility>
#include <variant>

#include "core/world/world.hpp"

namespace karvo::core {

ApplyOutcome World::apply(WorldCommand command) {
    ApplyOutcome outcome;
    if (auto* observe = std::get_if<Observe>(&command)) {
        ingest_observation(std::move(observe->observation), outcome.changes);
    } else if (const auto* decide = std::get_if<Decide>(&command)) {
        apply_decision(decide->decision, outcome.changes);
    } else {
        // Whatever is neither Observe nor Decide is read as a Tick; std::get throws if it is not
        // one.
        tick(std::get<Tick>(command).now, outcome.changes);
    }
    // Every command counts, also one that changed nothing.
    ++revision;
    outcome.revision = revision;
    return outcome;
}

}  // namespace karvo::core

/*
 * Applies world commands to a core::World: an observation is ingested, a decision retracts,
 * forgets or separates, and a tick prunes the active index and recomputes presence at its time.
 * Each call gathers its changes in the outcome and raises the revision. The start-up passes report
 * no change, and launch_target builds a URL from the first endpoint.
 */
#include "src/runtime/world_actor_engine.hpp"

#include <fmt/format.h>

#include <utility>
#include <variant>

namespace karvo {

namespace {

// An unknown or already retracted observation is ignored, so a repeat retract keeps the first time
// and reports nothing; otherwise the active index is pruned at the retract time before presence is
// updated.
void retract(core::World& world, const core::Retract& retract, const core::Timestamp& at,
             std::vector<core::WorldChange>& changes) {
    auto found = world.observations.find(retract.observation_id);
    if (found == world.observations.end() || found->second.retracted_at) return;
    found->second.retracted_at = at;
    world.prune_active_index(at);
    world.update_presence(at, changes);
}

// Forgetting only marks the entity; it stays in the map, and a repeat forget adds no change.
void forget(core::World& world, const core::Forget& forget,
            std::vector<core::WorldChange>& changes) {
    auto found = world.entities.find(forget.entity_id);
    if (found == world.entities.end() || found->second.forgotten) return;
    found->second.forgotten = true;
    changes.push_back(core::WorldChange::entity_forgotten(forget.entity_id));
}

// Records the pair only when separation_pair gives one; a separation adds no entry to the changes.
void separate(core::World& world, const core::Separate& separate) {
    if (auto pair = core::separation_pair(separate.a, separate.b)) world.separations.insert(*pair);
}

}  // namespace

// Dispatches on the command's variant; a decision whose action is none of the three changes
// nothing but still counts a revision.
core::ApplyOutcome apply_world_command(core::World& world, core::WorldCommand command) {
    core::ApplyOutcome outcome;
    if (auto* observe = std::get_if<core::Observe>(&command)) {
        world.ingest_observation(std::move(observe->observation), outcome.changes);
    } else if (auto* decide = std::get_if<core::Decide>(&command)) {
        const core::Decision& decision = decide->decision;
        if (auto* r = std::get_if<core::Retract>(&decision.action)) {
            retract(world, *r, decision.at, outcome.changes);
        } else if (auto* f = std::get_if<core::Forget>(&decision.action)) {
            forget(world, *f, outcome.changes);
        } else if (auto* s = std::get_if<core::Separate>(&decision.action)) {
            separate(world, *s);
        }
    } else if (auto* tick = std::get_if<core::Tick>(&command)) {
        world.prune_active_index(tick->now);
        world.update_presence(tick->now, outcome.changes);
    }
    // The revision rises even when nothing changed: a world at revision 5 gives an outcome with
    // revision 6.
    ++world.revision;
    outcome.revision = world.revision;
    return outcome;
}

// Prunes the active index at now but always reports no change.
bool expire_due_observations(core::World& world, const core::Timestamp& now) {
    world.prune_active_index(now);
    return false;
}

bool reclassify_unknown_capabilities(core::World& /*world*/) {
    return false;
}

bool startup_repair(core::World& /*world*/) {
    return false;
}

std::optional<LaunchReply> launch_target(const core::World& /*world*/,
                                         const core::Capability& capability,
                                         const core::Timestamp& /*now*/) {
    if (capability.endpoints.empty()) return std::nullopt;
    const core::Endpoint& endpoint = capability.endpoints.front();
    const bool bracket = endpoint.host.find(':') != std::string::npos;
    std::string url =
        endpoint.scheme + "://" + (bracket ? "[" + endpoint.host + "]" : endpoint.host);
    // The port is written only when present, and an absent path becomes "/".
    if (endpoint.port) url += fmt::format(":{}", *endpoint.port);
    url += endpoint.path.value_or("/");
    return LaunchReply{std::move(url), endpoint.scheme};
}

}  // namespace karvo

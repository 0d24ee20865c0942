#include <algorithm>
#include <string>
#include <variant>
#include <vector>

#include "core/base/split_jobs.hpp"
#include "core/facts/derive_facts.hpp"
#include "core/observe/fingerprint.hpp"
#include "core/world/ingest_steps.hpp"
#include "core/world/sort_orders.hpp"
#include "core/world/world.hpp"

namespace karvo::core {

World World::replay(std::vector<Observation> observations, std::vector<Decision> decisions,
                    const Timestamp& now) {
    return replay(std::move(observations), std::move(decisions), now, run_in_turn);
}

World World::replay(std::vector<Observation> observations, std::vector<Decision> decisions,
                    const Timestamp& now, const RunJobs& run) {
    std::vector<WorldCommand> commands;
    commands.reserve(observations.size() + decisions.size());
    for (Observation& o : observations) commands.emplace_back(Observe{std::move(o)});
    for (Decision& d : decisions) commands.emplace_back(Decide{std::move(d)});
    sort_world_commands(commands);

    World world;
    // An observation's fingerprint and facts follow from its payload alone: those of a window
    // of commands are made ahead, by jobs that may run at once, then applied in order.
    const std::size_t held = std::min(commands.size(), kAheadWindow);
    std::vector<std::string> fingerprints(held);
    std::vector<ObservedFacts> facts(held);
    run_ahead_in_windows(
        run, commands.size(),
        [&](std::size_t i, std::size_t slot) {
            if (const auto* observe = std::get_if<Observe>(&commands[i])) {
                fingerprints[slot] = observation_fingerprint(observe->observation.payload);
                facts[slot] = derive_facts(observe->observation.payload);
            }
        },
        [&](std::size_t i, std::size_t slot) {
            auto* observe = std::get_if<Observe>(&commands[i]);
            if (!observe) {
                world.apply(std::move(commands[i]));
                return;
            }
            // What apply does for an observation, with its fingerprint and facts at hand.
            std::vector<WorldChange> dropped;
            ingest_fingerprinted(world, std::move(observe->observation), fingerprints[slot],
                                 dropped, &facts[slot]);
            ++world.revision;
        });
    world.apply(Tick{now});
    return world;
}

}  // namespace karvo::core

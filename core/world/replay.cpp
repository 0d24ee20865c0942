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
    // of commands are made ahead, by jobs that may run at once, then applied in order. The
    // window bounds what is held at a time.
    constexpr std::size_t kWindow = 2048;
    constexpr std::size_t kParts = 4;
    std::vector<std::string> fingerprints;
    std::vector<ObservedFacts> facts;
    for (std::size_t first = 0; first < commands.size(); first += kWindow) {
        const std::size_t count = std::min(kWindow, commands.size() - first);
        fingerprints.assign(count, std::string{});
        facts.assign(count, ObservedFacts{});
        run_split(run, count, kParts, [&](std::size_t i) {
            if (const auto* observe = std::get_if<Observe>(&commands[first + i])) {
                fingerprints[i] = observation_fingerprint(observe->observation.payload);
                facts[i] = derive_facts(observe->observation.payload);
            }
        });
        for (std::size_t i = 0; i < count; ++i) {
            WorldCommand& command = commands[first + i];
            auto* observe = std::get_if<Observe>(&command);
            if (!observe) {
                world.apply(std::move(command));
                continue;
            }
            // What apply does for an observation, with its fingerprint and facts at hand.
            std::vector<WorldChange> dropped;
            ingest_fingerprinted(world, std::move(observe->observation), fingerprints[i], dropped,
                                 &facts[i]);
            ++world.revision;
        }
    }
    world.apply(Tick{now});
    return world;
}

}  // namespace karvo::core

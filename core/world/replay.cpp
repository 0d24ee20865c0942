#include "core/world/sort_orders.hpp"
#include "core/world/world.hpp"

namespace karvo::core {

World World::replay(std::vector<Observation> observations, std::vector<Decision> decisions,
                    const Timestamp& now) {
    std::vector<WorldCommand> commands;
    commands.reserve(observations.size() + decisions.size());
    for (Observation& o : observations) commands.emplace_back(Observe{std::move(o)});
    for (Decision& d : decisions) commands.emplace_back(Decide{std::move(d)});
    sort_world_commands(commands);

    World world;
    for (WorldCommand& command : commands) world.apply(std::move(command));
    world.apply(Tick{now});
    return world;
}

}  // namespace karvo::core

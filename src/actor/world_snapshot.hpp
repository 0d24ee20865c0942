#pragma once

#include "core/store/usage.hpp"
#include "core/world/world.hpp"

namespace karvo {

// What readers of the world get: a copy of the world and of the launch statistics, made by the
// world actor and never changed afterwards. Readers share it through a shared pointer, so a
// reader keeps reading the same world for as long as it holds it.
struct WorldSnapshot {
    core::World world;
    core::LaunchStats usage;
};

}  // namespace karvo

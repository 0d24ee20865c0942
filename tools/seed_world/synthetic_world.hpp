#pragma once

// A synthetic home or office network for the seed tool and the benchmarks: every device makes
// the reports the discovery sources would make of it (neighbour table, mDNS services with TXT
// records, SSDP and UPnP descriptions, WS-Discovery), and the world is built from them through
// the engine itself, so it holds what a real one would: merged entities, ambiguity records,
// manual entries, forgotten devices and launch statistics. The same spec gives the same world.

#include <cstdint>
#include <vector>

#include "core/base/timestamp.hpp"
#include "core/observe/observation.hpp"
#include "core/store/usage.hpp"
#include "core/world/world.hpp"

namespace karvo::tools {

// 2024-06-01T12:00:00Z: a fixed clock keeps a seeded world the same from run to run.
inline constexpr std::int64_t kDefaultSyntheticNow = 1'717'243'200;

struct SyntheticSpec {
    int devices = 100;
    std::uint64_t seed = 1;
    // Every report is made during the minute before `now`, so the world is current at `now`.
    core::Timestamp now = core::Timestamp::from_seconds(kDefaultSyntheticNow);
};

struct SyntheticWorld {
    core::World world;
    core::LaunchStats usage;
};

// The reports about device `index` in the order they arrive, all made at `at`. Indexes at or
// beyond spec.devices describe devices the built world has not seen yet.
std::vector<core::Observation> device_observations(const SyntheticSpec& spec, int index,
                                                   core::Timestamp at);

// The manual entry the user made for device `index` (a web page on it, tied by its MAC
// address), or an external site for a negative index.
core::Observation manual_entry_observation(const SyntheticSpec& spec, int index,
                                           core::Timestamp at);

// Applies every device's reports, the manual entries, some withdrawals and forgettings and a
// final Tick at spec.now, and draws launch statistics for some capabilities.
SyntheticWorld build_synthetic_world(const SyntheticSpec& spec);

// What a built world holds, for the tool's summary line.
struct SyntheticCounts {
    std::size_t entities = 0;  // active ones
    std::size_t absorbed = 0;
    std::size_t forgotten = 0;
    std::size_t capabilities = 0;
    std::size_t endpoints = 0;
    std::size_t observations = 0;
    std::size_t support_edges = 0;
    std::size_t ambiguities = 0;
    std::size_t usage = 0;
};
SyntheticCounts count_world(const SyntheticWorld& world);

}  // namespace karvo::tools

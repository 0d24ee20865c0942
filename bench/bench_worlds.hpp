#pragma once

// The synthetic worlds every benchmark measures on: the ones `seed-world --devices N` writes
// (seed 1, its default clock), read from the cache folder when seeded there, else built here
// once and cached for the next run. Building one through the engine takes long at 10,000
// devices; `make bench` seeds the cache beforehand.

#include <filesystem>

#include "tools/seed_world/synthetic_world.hpp"

namespace karvo::bench {

// The world sizes of every benchmark: a home, a small office, a lab.
inline constexpr int kWorldSizes[] = {100, 1000, 10000};

// The description of the synthetic world cached at this size.
tools::SyntheticSpec bench_spec(int devices);

// Where the world of this size is cached: {KARVO_BENCH_WORLDS or the build's
// bench-worlds}/N/karvo.db.
std::filesystem::path bench_world_db(int devices);

// The world of this size, loaded (or built) once per process.
const tools::SyntheticWorld& bench_world(int devices);

// The loaded world after one presence pass at its own clock, as the server holds it after
// start-up: the engine's schedule is filled, its pending marks are taken, nothing changes.
core::World warm_world(int devices);

// A world of this size seeded at the current time (every report live, as a running server
// finds its devices), saved to a fresh scratch database whose path is given; the caller removes
// it (remove_db). `spec` receives the description it was seeded with.
std::filesystem::path seed_now_db(int devices, tools::SyntheticSpec& spec);
// Removes a database file with its WAL and shared-memory files.
void remove_db(const std::filesystem::path& db);

// A fresh path for a database file that the caller may write and remove.
std::filesystem::path scratch_db_path(const char* name);

// The first mDNS report about device `index` of the world described, or about a later one (not
// every device announces mDNS services), made at `at`.
core::Observation mdns_report(const tools::SyntheticSpec& spec, int index, core::Timestamp at);

// Writes a buffer larger than the processor's caches, so that what comes next finds none of the
// world in them, as the running server meets a report after other work (probes, saves, answers).
void empty_caches();

}  // namespace karvo::bench

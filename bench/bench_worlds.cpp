/*
 * Gives the benchmarks their shared worlds. bench_world loads the cached store of a size once per
 * process, or builds the synthetic world and saves it at the cache path for the next run.
 * warm_world copies that world and runs one presence pass. For the actor benchmarks, seed_now_db
 * seeds a separate scratch database at the current clock, and remove_db deletes it with its WAL
 * and shared-memory files. mdns_report and empty_caches prepare each measured message. A failure
 * to open, load or save ends the process through fail.
 */
#include "bench/bench_worlds.hpp"

#include <fmt/format.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <system_error>
#include <vector>

#include "core/store/load_world.hpp"
#include "core/store/store.hpp"

namespace karvo::bench {
namespace {

std::filesystem::path cache_root() {
    // A set, non-empty KARVO_BENCH_WORLDS replaces the build's folder; an unset or empty one falls
    // back to it.
    const char* dir = std::getenv("KARVO_BENCH_WORLDS");
    if (dir && *dir) return dir;
    return KARVO_BENCH_WORLDS_DIR;
}

// A benchmark without its world cannot measure anything: say why and stop.
[[noreturn]] void fail(const std::string& what) {
    fmt::print(stderr, "bench world: {}\n", what);
    std::exit(1);
}

tools::SyntheticWorld load_or_build(int devices) {
    const std::filesystem::path db = bench_world_db(devices);
    const tools::SyntheticSpec spec = bench_spec(devices);
    std::error_code ec;
    // With an error_code, exists reports false when the path cannot be checked, so such a world is
    // built rather than loaded.
    if (std::filesystem::exists(db, ec)) {
        auto store = core::Store::open(db);
        if (!store) fail(fmt::format("open {}: {}", db.string(), store.error().text()));
        // Loaded at the spec's clock, the same clock the build below saves with.
        auto loaded = store->load_world(spec.now);
        if (!loaded) fail(fmt::format("load {}: {}", db.string(), loaded.error().text()));
        return tools::SyntheticWorld{std::move(loaded->world), std::move(loaded->usage)};
    }
    fmt::print(stderr, "bench world: building {} devices (not seeded in {})\n", devices,
               db.parent_path().string());
    tools::SyntheticWorld world = tools::build_synthetic_world(spec);
    // An error here is not checked; a folder that could not be made shows up as the open failing
    // below.
    std::filesystem::create_directories(db.parent_path(), ec);
    auto store = core::Store::open(db);
    if (!store) fail(fmt::format("open {}: {}", db.string(), store.error().text()));
    if (auto saved = store->save_snapshot(world.world, world.usage, spec.now); !saved) {
        fail(fmt::format("save {}: {}", db.string(), saved.error().text()));
    }
    return world;
}

}  // namespace

tools::SyntheticSpec bench_spec(int devices) {
    tools::SyntheticSpec spec;
    spec.devices = devices;
    return spec;
}

std::filesystem::path bench_world_db(int devices) {
    return cache_root() / std::to_string(devices) / "karvo.db";
}

const tools::SyntheticWorld& bench_world(int devices) {
    // Benchmarks run one after the other on the main thread; the worlds live until exit.
    static std::map<int, std::unique_ptr<tools::SyntheticWorld>> worlds;
    auto& slot = worlds[devices];
    // Built on the first request only; later calls return the same object, so the returned
    // reference stays valid until exit.
    if (!slot) slot = std::make_unique<tools::SyntheticWorld>(load_or_build(devices));
    return *slot;
}

core::World warm_world(int devices) {
    // A copy, so the presence pass leaves the shared cached world as it was loaded.
    core::World world = bench_world(devices).world;
    std::vector<core::WorldChange> ignored;
    world.update_presence(bench_spec(devices).now, ignored);
    return world;
}

std::filesystem::path seed_now_db(int devices, tools::SyntheticSpec& spec) {
    spec = bench_spec(devices);
    spec.now = core::Timestamp::now();
    const tools::SyntheticWorld seeded = tools::build_synthetic_world(spec);
    // Counts calls within the process, so repeated seeding of one size gets distinct names: the
    // second call for 1000 devices makes "now-1000-1". The pid in scratch_db_path keeps separate
    // processes apart.
    static int made = 0;
    const std::filesystem::path db =
        scratch_db_path(fmt::format("now-{}-{}", devices, made++).c_str());
    // Clears any leftover files at that path before opening, so the snapshot goes into an empty
    // database.
    remove_db(db);
    auto store = core::Store::open(db);
    if (!store) fail(fmt::format("open {}: {}", db.string(), store.error().text()));
    if (auto saved = store->save_snapshot(seeded.world, seeded.usage, spec.now); !saved) {
        fail(fmt::format("save {}: {}", db.string(), saved.error().text()));
    }
    return db;
}

void remove_db(const std::filesystem::path& db) {
    std::error_code ec;
    // The empty suffix removes the database itself, then its -wal and -shm siblings; missing files
    // are not an error.
    for (const char* suffix : {"", "-wal", "-shm"}) {
        std::filesystem::remove(db.string() + suffix, ec);
    }
}

std::filesystem::path scratch_db_path(const char* name) {
    return std::filesystem::temp_directory_path() /
           fmt::format("karvo-bench-{}-{}.db", name, static_cast<long>(::getpid()));
}

core::Observation mdns_report(const tools::SyntheticSpec& spec, int index, core::Timestamp at) {
    // Walks forward from `index` until a device has an mDNS observation: if device 7 has none,
    // device 8's report is returned when it has one.
    for (int i = index;; ++i) {
        for (auto& o : tools::device_observations(spec, i, at)) {
            if (o.source == "mdns") return o;
        }
    }
}

void empty_caches() {
    // Reachable from a global, so the writes stay.
    static std::vector<char> buffer(64 << 20);
    // One write per 64-byte step touches each line of the 64 MiB buffer, about a million writes
    // per call.
    for (std::size_t i = 0; i < buffer.size(); i += 64) ++buffer[i];
}

}  // namespace karvo::bench

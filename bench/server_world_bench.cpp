// What the engine costs on a world as the server holds it, not as the seed tool leaves it: the
// world seeded at the current time (so its reports are live), saved and loaded back, every live
// observation applied again, the start-up repairs made and the record changes tracked, as the
// world actor does at start-up; then commands dated by the clock, as the sources and the tick
// loop date them.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <vector>

#include "bench/bench_worlds.hpp"
#include "core/store/load_world.hpp"
#include "core/store/store.hpp"
#include "core/world/record_changes.hpp"
#include "core/world/world.hpp"
#include "src/async/run_on_threads.hpp"

using namespace karvo;
using core::Observation;
using core::ObservationId;

namespace {

struct ServerWorld {
    tools::SyntheticSpec spec;
    core::World world;
    core::Timestamp started_at;  // the start-up passes' clock
};

[[noreturn]] void fail(const char* what) {
    std::fprintf(stderr, "server world: %s\n", what);
    std::exit(1);
}

// The world of this size seeded a moment ago and started as the actor starts it; the start-up
// passes (load included) are timed once into `started_ms`.
ServerWorld start_server_world(int devices, double& started_ms) {
    ServerWorld out;
    const std::filesystem::path db = bench::seed_now_db(devices, out.spec);
    auto store = core::Store::open(db);
    if (!store) fail("open");
    const auto begin = std::chrono::steady_clock::now();
    const core::Timestamp now = core::Timestamp::now();
    auto loaded = store->load_world(now, run_on_threads);
    if (!loaded) fail("load");
    out.world = std::move(loaded->world);
    out.started_at = now;
    out.world.reingest_live_observations(now, run_on_threads);
    out.world.reclassify_unknown_capabilities();
    out.world.startup_repair(run_on_threads);
    core::track_record_changes(out.world);
    (void)core::world_record_changes(out.world);
    started_ms =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - begin).count();
    bench::remove_db(db);
    return out;
}

const ServerWorld& server_world(int devices, double* started_ms = nullptr) {
    static std::map<int, std::pair<std::unique_ptr<ServerWorld>, double>> worlds;
    auto& slot = worlds[devices];
    if (!slot.first) {
        slot.first = std::make_unique<ServerWorld>(start_server_world(devices, slot.second));
    }
    if (started_ms) *started_ms = slot.second;
    return *slot.first;
}

// One command as the actor applies it: the engine's step, then the change check.
template <class Command>
void actor_step(core::World& world, Command command) {
    auto outcome = world.apply(std::move(command));
    auto changed = core::world_record_changes(world);
    benchmark::DoNotOptimize(outcome);
    benchmark::DoNotOptimize(changed);
}

void BM_ServerStartUp(benchmark::State& state) {
    double ms = 0;
    server_world(static_cast<int>(state.range(0)), &ms);
    for (auto _ : state) state.SetIterationTime(ms / 1000.0);
}

// Times the mDNS report of device `device(iteration)`, dated now, on a copy of the started world
// that the reports go on changing; with `cold`, the caches are emptied before each (not timed).
template <class Device>
void time_reports(benchmark::State& state, Device device, bool cold) {
    const ServerWorld& base = server_world(static_cast<int>(state.range(0)));
    core::World world = base.world;
    int iteration = 0;
    for (auto _ : state) {
        state.PauseTiming();
        Observation o = bench::mdns_report(base.spec, device(base.spec.devices, iteration++),
                                           core::Timestamp::now());
        if (cold) bench::empty_caches();
        state.ResumeTiming();
        actor_step(world, core::Observe{std::move(o)});
    }
}

// A device never seen before, each iteration another one, on the same growing world.
void BM_ServerNewDevice(benchmark::State& state) {
    time_reports(
        state, [](int devices, int i) { return devices + i; }, false);
}

// The repeat of an active report.
void BM_ServerRepeated(benchmark::State& state) {
    time_reports(
        state, [](int devices, int) { return devices / 2; }, false);
}

// The repeat of another device's report each iteration, with the caches as the last left them.
void BM_ServerRepeatedEach(benchmark::State& state) {
    time_reports(
        state, [](int devices, int i) { return i % devices; }, false);
}

// The two above as the server meets them: a report comes after other work (probes, saves,
// answers) has taken the caches, and is about another device than the one before.
void BM_ServerNewDeviceCold(benchmark::State& state) {
    time_reports(
        state, [](int devices, int i) { return devices + i; }, true);
}

void BM_ServerRepeatedCold(benchmark::State& state) {
    time_reports(
        state, [](int devices, int i) { return i % devices; }, true);
}

// A repeated report stamped a second before the Tick that the actor took first, as a source's
// report often is when the tick loop's command overtakes it (the Tick is not timed).
void BM_ServerLateReport(benchmark::State& state) {
    const ServerWorld& base = server_world(static_cast<int>(state.range(0)));
    core::World world = base.world;
    int iteration = 0;
    for (auto _ : state) {
        state.PauseTiming();
        const core::Timestamp now = core::Timestamp::now();
        actor_step(world, core::Tick{now});
        Observation o =
            bench::mdns_report(base.spec, iteration++ % base.spec.devices, now.plus_seconds(-1));
        state.ResumeTiming();
        actor_step(world, core::Observe{std::move(o)});
    }
}

// The Ticks of the two minutes after the start, one per second of the world's clock, as the
// tick loop makes them while the seeded reports expire (the neighbour rows 30 to 90 s after
// seeding); each iteration is the next second.
void BM_ServerTickExpiring(benchmark::State& state) {
    const ServerWorld& base = server_world(static_cast<int>(state.range(0)));
    core::World world = base.world;
    int second = 0;
    for (auto _ : state) actor_step(world, core::Tick{base.started_at.plus_seconds(++second)});
}

// The tick loop's command, dated now.
void BM_ServerTick(benchmark::State& state) {
    const ServerWorld& base = server_world(static_cast<int>(state.range(0)));
    core::World world = base.world;
    for (auto _ : state) actor_step(world, core::Tick{core::Timestamp::now()});
}

// The withdrawal of a manual entry, as the start-up's move of the old site entries into
// bookmarks makes it: a retraction of a manual observation, whose entity and capability go
// when nothing else backs them. Each iteration withdraws another one from a fresh copy of the
// started world, brought to the current second first as the tick loop keeps it (otherwise the
// retraction's presence pass would also take every expiry since the world was started).
void BM_ServerEntryWithdrawal(benchmark::State& state) {
    const ServerWorld& base = server_world(static_cast<int>(state.range(0)));
    std::vector<ObservationId> entries;
    for (const auto& [id, o] : base.world.observations)
        if (o.source == "manual" && o.is_live(core::Timestamp::now())) entries.push_back(id);
    if (entries.empty()) fail("no manual entry");
    std::size_t next = 0;
    for (auto _ : state) {
        state.PauseTiming();
        core::World world = base.world;
        actor_step(world, core::Tick{core::Timestamp::now()});
        const ObservationId id = entries[next++ % entries.size()];
        state.ResumeTiming();
        actor_step(world, core::Decide{core::Decision{core::Timestamp::now(), core::Retract{id}}});
        state.PauseTiming();
        world = core::World{};
        state.ResumeTiming();
    }
}

void sizes(benchmark::internal::Benchmark* b) {
    for (int n : bench::kWorldSizes) b->Arg(n);
    b->Unit(benchmark::kMicrosecond);
}

}  // namespace

BENCHMARK(BM_ServerStartUp)
    ->Apply(sizes)
    ->UseManualTime()
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ServerNewDevice)->Apply(sizes);
BENCHMARK(BM_ServerRepeated)->Apply(sizes);
BENCHMARK(BM_ServerNewDeviceCold)->Apply(sizes);
BENCHMARK(BM_ServerRepeatedEach)->Apply(sizes);
BENCHMARK(BM_ServerRepeatedCold)->Apply(sizes);
BENCHMARK(BM_ServerLateReport)->Apply(sizes);
BENCHMARK(BM_ServerTick)->Apply(sizes);
BENCHMARK(BM_ServerTickExpiring)->Apply(sizes)->Iterations(120);
BENCHMARK(BM_ServerEntryWithdrawal)->Apply(sizes);

BENCHMARK_MAIN();

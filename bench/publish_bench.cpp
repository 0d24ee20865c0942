// What the world actor does around every application besides the engine's own work: it renders
// the projection, persistence and usage digests before and after, and when readers must see the
// change it publishes a copy of the whole world and of the launch statistics.
#include <benchmark/benchmark.h>

#include <memory>

#include "bench/bench_worlds.hpp"
#include "src/actor/world_actor_digests.hpp"
#include "src/actor/world_snapshot.hpp"

using namespace karvo;

namespace {

// A publication copies the world as the actor holds it: after the start-up pass, with no
// marks pending. (A world straight from the store still holds every subject as touched.)
void BM_SnapshotCopy(benchmark::State& state) {
    const int devices = static_cast<int>(state.range(0));
    const core::World world = bench::warm_world(devices);
    const core::LaunchStats& usage = bench::bench_world(devices).usage;
    for (auto _ : state) {
        auto snapshot = std::make_shared<const WorldSnapshot>(WorldSnapshot{world, usage});
        benchmark::DoNotOptimize(snapshot);
    }
}

void BM_ProjectionDigest(benchmark::State& state) {
    const tools::SyntheticWorld& w = bench::bench_world(static_cast<int>(state.range(0)));
    for (auto _ : state) benchmark::DoNotOptimize(projection_digest(w.world));
}

void BM_PersistenceDigest(benchmark::State& state) {
    const tools::SyntheticWorld& w = bench::bench_world(static_cast<int>(state.range(0)));
    for (auto _ : state) benchmark::DoNotOptimize(persistence_digest(w.world));
}

void BM_UsageDigest(benchmark::State& state) {
    const tools::SyntheticWorld& w = bench::bench_world(static_cast<int>(state.range(0)));
    for (auto _ : state) benchmark::DoNotOptimize(usage_digest(w.usage));
}

void sizes(benchmark::internal::Benchmark* b) {
    for (int n : bench::kWorldSizes) b->Arg(n);
    b->Unit(benchmark::kMicrosecond);
}

}  // namespace

BENCHMARK(BM_SnapshotCopy)->Apply(sizes);
BENCHMARK(BM_ProjectionDigest)->Apply(sizes);
BENCHMARK(BM_PersistenceDigest)->Apply(sizes);
BENCHMARK(BM_UsageDigest)->Apply(sizes);

BENCHMARK_MAIN();

// The world save the store writer makes (in one transaction, every row of the world tables
// replaced but the observation rows that did not change) and the load at start-up, on a
// database file in the temporary directory.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <system_error>

#include "bench/bench_worlds.hpp"
#include "core/store/load_world.hpp"
#include "core/store/store.hpp"
#include "src/async/run_on_threads.hpp"

using namespace karvo;

namespace {

void remove_db(const std::filesystem::path& db) {
    std::error_code ec;
    for (const char* suffix : {"", "-wal", "-shm", "-journal"}) {
        std::filesystem::remove(db.string() + suffix, ec);
    }
}

// Saves the bench world into a scratch file once (filling the empty file), then once per
// iteration after `change` (not timed) brought the world to round n; the measured saves replace
// a full file, as at run time.
void run_saves(
    benchmark::State& state, const char* name,
    const std::function<void(core::World&, const core::World& seeded, std::int64_t n)>& change) {
    const tools::SyntheticSpec spec = bench::bench_spec(static_cast<int>(state.range(0)));
    const tools::SyntheticWorld& w = bench::bench_world(spec.devices);
    const auto db = bench::scratch_db_path(name);
    remove_db(db);
    {
        auto store = core::Store::open(db);
        if (!store) {
            state.SkipWithError(store.error().text().c_str());
            return;
        }
        core::World world = w.world;
        if (!store->save_snapshot(world, w.usage, spec.now)) state.SkipWithError("save failed");
        std::int64_t round = 0;
        for (auto _ : state) {
            state.PauseTiming();
            change(world, w.world, ++round);
            state.ResumeTiming();
            auto saved = store->save_snapshot(world, w.usage, spec.now);
            if (!saved) state.SkipWithError(saved.error().text().c_str());
        }
    }
    remove_db(db);
}

void BM_Save(benchmark::State& state) {
    run_saves(state, "save", [](core::World&, const core::World&, std::int64_t) {});
}

// The save after a tenth of the observations were seen again (their times moved), as the saves
// that follow the discovery sources' rounds are: the rest of the observation rows stay.
void BM_SaveTenthRepeated(benchmark::State& state) {
    run_saves(state, "save-repeated",
              [](core::World& world, const core::World& seeded, std::int64_t round) {
                  std::size_t i = 0;
                  for (const auto& [id, o] : seeded.observations) {
                      if (i++ % 10 != 0 || o.retracted_at) continue;
                      auto& seen = world.observations.at(id);
                      seen.last_seen_at = o.last_seen_at.plus_seconds(round);
                      if (o.expires_at) seen.expires_at = o.expires_at->plus_seconds(round);
                  }
              });
}

void BM_Load(benchmark::State& state) {
    const tools::SyntheticSpec spec = bench::bench_spec(static_cast<int>(state.range(0)));
    bench::bench_world(spec.devices);  // seeds the cache when it is not there yet
    auto store = core::Store::open(bench::bench_world_db(spec.devices));
    if (!store) {
        state.SkipWithError(store.error().text().c_str());
        return;
    }
    for (auto _ : state) {
        auto loaded = store->load_world(spec.now);
        if (!loaded) state.SkipWithError(loaded.error().text().c_str());
        benchmark::DoNotOptimize(loaded);
    }
}

// The load as the server makes it: the large tables read at once on threads of their own.
void BM_LoadAtOnce(benchmark::State& state) {
    const tools::SyntheticSpec spec = bench::bench_spec(static_cast<int>(state.range(0)));
    bench::bench_world(spec.devices);
    auto store = core::Store::open(bench::bench_world_db(spec.devices));
    if (!store) {
        state.SkipWithError(store.error().text().c_str());
        return;
    }
    for (auto _ : state) {
        auto loaded = store->load_world(spec.now, run_on_threads);
        if (!loaded) state.SkipWithError(loaded.error().text().c_str());
        benchmark::DoNotOptimize(loaded);
    }
}

void sizes(benchmark::internal::Benchmark* b) {
    for (int n : bench::kWorldSizes) b->Arg(n);
    b->Unit(benchmark::kMillisecond);
}

}  // namespace

BENCHMARK(BM_Save)->Apply(sizes);
BENCHMARK(BM_SaveTenthRepeated)->Apply(sizes);
BENCHMARK(BM_Load)->Apply(sizes);
BENCHMARK(BM_LoadAtOnce)->Apply(sizes);

BENCHMARK_MAIN();

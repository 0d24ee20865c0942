// Cost of writing the large read answers (GET /api/state, /api/capabilities, /api/entities)
// over the synthetic worlds, at the current time and with the kernel's routes.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <memory>
#include <string>

#include "bench/bench_worlds.hpp"
#include "src/api/state/state_view.hpp"
#include "src/api/views/capability_routes.hpp"
#include "src/api/views/entity_routes.hpp"
#include "src/app/start_up.hpp"
#include "src/platform/read_routes.hpp"
#include "tests/src/api/state/tree_views.hpp"
#include "tests/support/temp_dir.hpp"

using namespace karvo;

namespace {

// Fresh stores beside the world of each size, made once per process.
struct Fixture {
    // The directory that prepare_start fills; it lives as long as its fixture, which the static
    // map keeps until the process exits.
    karvo::testing::TempDir dir;
    // Null when start-up failed for this size.
    std::unique_ptr<PreparedStart> prepared;
    // Points into the world cache that bench_world keeps; it is not owned here.
    const tools::SyntheticWorld* seeded = nullptr;
};

// Builds each size's start-up and world once per process, so every benchmark of that size after
// the first reuses them.
Fixture* fixture(int devices) {
    static std::map<int, std::unique_ptr<Fixture>> made;
    auto& slot = made[devices];
    // A failed start is remembered as a slot with no prepared start, so later calls return null at
    // once instead of retrying.
    if (slot) return slot->prepared ? slot.get() : nullptr;
    slot = std::make_unique<Fixture>();
    auto started = prepare_start(slot->dir.path());
    if (!started) {
        // The error text is printed once; the benchmarks then skip with their own short message.
        std::fprintf(stderr, "%s\n", started.error().c_str());
        return nullptr;
    }
    slot->prepared = std::make_unique<PreparedStart>(std::move(*started));
    // Set only after start-up succeeded, so a non-null return always has both the prepared start
    // and the seeded world.
    slot->seeded = &bench::bench_world(devices);
    return slot.get();
}

void BM_StateView(benchmark::State& state) {
    Fixture* f = fixture(static_cast<int>(state.range(0)));
    // Skipping and returning before the loop means a failed size runs no iterations.
    if (!f) return state.SkipWithError("start-up failed");
    std::size_t bytes = 0;
    for (auto _ : state) {
        auto text = state_text(f->prepared->state, f->seeded->world, f->seeded->usage);
        // A failed state_text counts as zero bytes instead of ending the run.
        bytes = text ? text->size() : 0;
        benchmark::DoNotOptimize(text);
    }
    // Reports the size of the last iteration's answer, not a sum over all iterations.
    state.counters["bytes"] = static_cast<double>(bytes);
}

// The same answer built as a value tree and written by the tree writer, as it was before it
// was written straight into the reply text.
void BM_StateViewTree(benchmark::State& state) {
    Fixture* f = fixture(static_cast<int>(state.range(0)));
    if (!f) return state.SkipWithError("start-up failed");
    std::size_t bytes = 0;
    for (auto _ : state) {
        // The clock and the routes are passed explicitly here and are read anew on each iteration,
        // so their cost is inside the timing.
        auto view = tree_views::state_json(f->prepared->state, f->seeded->world, f->seeded->usage,
                                           core::Timestamp::now(), read_routes());
        // An empty view is written as an empty object, so the iteration still produces text.
        std::string text = write_json(view.value_or(JsonValue::object()));
        bytes = text.size();
        benchmark::DoNotOptimize(text);
    }
    state.counters["bytes"] = static_cast<double>(bytes);
}

void BM_CapabilitiesView(benchmark::State& state) {
    Fixture* f = fixture(static_cast<int>(state.range(0)));
    if (!f) return state.SkipWithError("start-up failed");
    std::size_t bytes = 0;
    for (auto _ : state) {
        std::string text = get_capabilities(f->prepared->state, f->seeded->world).body;
        bytes = text.size();
        benchmark::DoNotOptimize(text);
    }
    state.counters["bytes"] = static_cast<double>(bytes);
}

void BM_CapabilitiesViewTree(benchmark::State& state) {
    Fixture* f = fixture(static_cast<int>(state.range(0)));
    if (!f) return state.SkipWithError("start-up failed");
    std::size_t bytes = 0;
    for (auto _ : state) {
        std::string text = tree_views::capabilities_body(f->prepared->state, f->seeded->world,
                                                         core::Timestamp::now(), read_routes());
        bytes = text.size();
        benchmark::DoNotOptimize(text);
    }
    state.counters["bytes"] = static_cast<double>(bytes);
}

void BM_EntitiesView(benchmark::State& state) {
    Fixture* f = fixture(static_cast<int>(state.range(0)));
    if (!f) return state.SkipWithError("start-up failed");
    std::size_t bytes = 0;
    for (auto _ : state) {
        // The whole response, not just its body, is kept from being optimised away.
        Response reply = get_entities(f->seeded->world);
        bytes = reply.body.size();
        benchmark::DoNotOptimize(reply);
    }
    state.counters["bytes"] = static_cast<double>(bytes);
}

// Registers each size in kWorldSizes as an argument and reports times in milliseconds.
void sizes(benchmark::internal::Benchmark* b) {
    for (int n : bench::kWorldSizes) b->Arg(n);
    b->Unit(benchmark::kMillisecond);
}

}  // namespace

BENCHMARK(BM_StateView)->Apply(sizes);
BENCHMARK(BM_CapabilitiesView)->Apply(sizes);
BENCHMARK(BM_EntitiesView)->Apply(sizes);
BENCHMARK(BM_StateViewTree)->Apply(sizes);
BENCHMARK(BM_CapabilitiesViewTree)->Apply(sizes);

BENCHMARK_MAIN();

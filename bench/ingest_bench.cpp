// What one command costs the world engine: an observation never seen before (a new device, a
// new service of a known device), the repeat of an active one, and the one-second Tick.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "bench/bench_worlds.hpp"
#include "core/world/record_changes.hpp"
#include "core/world/world.hpp"

using namespace karvo;
using core::Observation;

namespace {

// The outcome's change list tells a first sighting from a repeat: only a report the world did not
// hold yields ObservationRecorded.
bool recorded(const core::ApplyOutcome& outcome) {
    return std::any_of(outcome.changes.begin(), outcome.changes.end(), [](const auto& c) {
        return c.kind == core::WorldChangeKind::ObservationRecorded;
    });
}

// Every iteration applies `observation` to a fresh copy of the world; the copy is not timed.
void apply_to_fresh_copy(benchmark::State& state, const Observation& observation) {
    // The warm world is the reset point; each iteration reassigns `world` from it while timing is
    // paused.
    const core::World base = bench::warm_world(static_cast<int>(state.range(0)));
    core::World world = base;
    // This untimed probe changes the copy, but the first iteration overwrites it with `base`
    // before anything is timed.
    if (!recorded(world.apply(core::Observe{observation}))) {
        state.SkipWithError("the report is already known: it would measure a repeat");
        return;
    }
    for (auto _ : state) {
        state.PauseTiming();
        world = base;
        // Observe takes the observation by move, so each iteration moves a fresh copy and
        // `observation` stays intact for the next.
        Observation copy = observation;
        state.ResumeTiming();
        auto outcome = world.apply(core::Observe{std::move(copy)});
        benchmark::DoNotOptimize(outcome);
    }
}

void BM_IngestNewDevice(benchmark::State& state) {
    const tools::SyntheticSpec spec = bench::bench_spec(static_cast<int>(state.range(0)));
    // Index spec.devices lies past the devices the world was built with (1000 for a world of
    // 1000), so the report names a device the world does not know.
    apply_to_fresh_copy(state, bench::mdns_report(spec, spec.devices, spec.now));
}

void BM_IngestNewService(benchmark::State& state) {
    const tools::SyntheticSpec spec = bench::bench_spec(static_cast<int>(state.range(0)));
    // A device the world does hold, halfway through (500 of 1000). Renaming its DNS-SD instance
    // and changing the type and port turns the report into a service the world does not have.
    Observation o = bench::mdns_report(spec, spec.devices / 2, spec.now);
    for (auto& attribute : o.payload) {
        if (auto* dnssd = core::attribute_if<core::attr::DnsSd>(attribute)) {
            dnssd->instance += " (backup)";
            dnssd->service_type = "_sftp-ssh._tcp";
            dnssd->port = 2222;
        }
    }
    apply_to_fresh_copy(state, o);
}

void BM_IngestRepeated(benchmark::State& state) {
    const tools::SyntheticSpec spec = bench::bench_spec(static_cast<int>(state.range(0)));
    // Unlike the others, this benchmark needs no reset: a repeat adds nothing, so the same world
    // takes every iteration. The untimed apply below also proves that the report is active.
    core::World world = bench::bench_world(spec.devices).world;
    const Observation o = bench::mdns_report(spec, spec.devices / 2, spec.now);
    if (recorded(world.apply(core::Observe{o}))) {
        state.SkipWithError("the report is not active in the world: no repeat to measure");
        return;
    }
    for (auto _ : state) {
        auto outcome = world.apply(core::Observe{o});
        benchmark::DoNotOptimize(outcome);
    }
}

void BM_Tick(benchmark::State& state) {
    const tools::SyntheticSpec spec = bench::bench_spec(static_cast<int>(state.range(0)));
    core::World world = bench::bench_world(spec.devices).world;
    // One second past the world's clock. The untimed Tick below does whatever is due at that time,
    // so the timed Ticks at the same instant measure the steady case.
    const core::Timestamp at = core::Timestamp::from_seconds(spec.now.seconds + 1);
    world.apply(core::Tick{at});
    for (auto _ : state) {
        auto outcome = world.apply(core::Tick{at});
        benchmark::DoNotOptimize(outcome);
    }
}

// What the world actor's change check costs after a repeated report: the records the command
// wrote, compared before and after. The command itself is not timed.
void BM_ChangeCheck(benchmark::State& state) {
    const tools::SyntheticSpec spec = bench::bench_spec(static_cast<int>(state.range(0)));
    core::World world = bench::warm_world(spec.devices);
    const Observation o = bench::mdns_report(spec, spec.devices / 2, spec.now);
    // Applied before tracking starts, so the report is already active and each later apply is a
    // repeat.
    world.apply(core::Observe{o});
    // Tracking is set up once. Each untimed apply in the loop then gives the timed check a
    // command's records to compare.
    core::track_record_changes(world);
    for (auto _ : state) {
        state.PauseTiming();
        world.apply(core::Observe{o});
        state.ResumeTiming();
        auto changed = core::world_record_changes(world);
        benchmark::DoNotOptimize(changed);
    }
}

void sizes(benchmark::internal::Benchmark* b) {
    for (int n : bench::kWorldSizes) b->Arg(n);
    b->Unit(benchmark::kMicrosecond);
}

}  // namespace

BENCHMARK(BM_IngestNewDevice)->Apply(sizes);
BENCHMARK(BM_IngestNewService)->Apply(sizes);
BENCHMARK(BM_IngestRepeated)->Apply(sizes);
BENCHMARK(BM_Tick)->Apply(sizes);
BENCHMARK(BM_ChangeCheck)->Apply(sizes);

BENCHMARK_MAIN();

// What the running server pays per command: the world actor itself, started from a database
// seeded at the current time (so every report is live and start-up applies them again), handed
// the messages the sources and the tick loop send, dated by the clock. One iteration is one
// message through `WorldActor::handle`: the engine's step, the change check, the publication,
// the events and the spaced save (the store writer saves on its own thread, as in the server).
#include <benchmark/benchmark.h>

#include <chrono>
#include <map>
#include <memory>
#include <optional>
#include <thread>

#include "bench/bench_worlds.hpp"
#include "src/actor/world_actor.hpp"

using namespace karvo;

namespace {

struct RunningActor {
    tools::SyntheticSpec spec;
    std::filesystem::path db;
    std::optional<WorldActor> actor;
    double started_ms = 0;

    ~RunningActor() {
        actor.reset();  // its store writer lets go of the database first
        bench::remove_db(db);
    }
};

WorldActorHandles quiet_handles() {
    return WorldActorHandles{
        .events = make_broadcast<WorldEvent>(256),
        .snapshot_slot = std::make_shared<WorldSnapshotSlot>(),
        .out = [](std::string_view) {},
        .errors = [](std::string_view) {},
        .routes = [] { return std::vector<core::RouteRow>{}; },
    };
}

// One actor per size, started once; the benchmarks of a size share it in turn.
RunningActor& running_actor(int devices) {
    static std::map<int, std::unique_ptr<RunningActor>> actors;
    auto& slot = actors[devices];
    if (slot) return *slot;
    slot = std::make_unique<RunningActor>();
    slot->db = bench::seed_now_db(devices, slot->spec);
    auto store = core::Store::open(slot->db);
    if (!store) std::abort();
    const auto begin = std::chrono::steady_clock::now();
    auto actor = WorldActor::start(std::move(*store), quiet_handles());
    slot->started_ms =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - begin).count();
    if (!actor) std::abort();
    slot->actor.emplace(std::move(*actor));
    return *slot;
}

void send(WorldActor& actor, core::WorldCommand command) {
    actor.handle(WorldMessage{WorldMessage::Apply{std::move(command)}});
}

// Load, the start-up passes and the first publication, once per size.
void BM_ActorStartUp(benchmark::State& state) {
    const double ms = running_actor(static_cast<int>(state.range(0))).started_ms;
    for (auto _ : state) state.SetIterationTime(ms / 1000.0);
}

// What comes before each message, not timed: nothing; emptied caches, as the running server
// meets a report after other work; or a pause, as reports reach the server seconds apart while
// its threads sleep, after which the first instructions meet whatever the machine let go of
// meanwhile (on some machines this costs far more than the caches).
enum class Before { nothing, empty_caches, pause };

constexpr std::chrono::milliseconds kPause{200};
// Each paused iteration takes the pause too: few of them, always the same number.
constexpr int kPausedIterations = 25;

// Sends the mDNS report of device `next()` each iteration, dated when it is made: after the
// pause, as the server dates a report when it arrives.
template <class Next>
void send_reports(benchmark::State& state, RunningActor& running, Next next, Before what) {
    for (auto _ : state) {
        state.PauseTiming();
        if (what == Before::pause) std::this_thread::sleep_for(kPause);
        core::Observation o = bench::mdns_report(running.spec, next(), core::Timestamp::now());
        if (what == Before::empty_caches) bench::empty_caches();
        state.ResumeTiming();
        send(*running.actor, core::Observe{std::move(o)});
    }
}

// A device never seen before, each iteration another one (also across the runs of a size).
void new_devices(benchmark::State& state, Before what) {
    RunningActor& running = running_actor(static_cast<int>(state.range(0)));
    static std::map<int, int> next;
    int& index = next.try_emplace(running.spec.devices, running.spec.devices).first->second;
    send_reports(
        state, running, [&] { return index++; }, what);
}

void BM_ActorNewDevice(benchmark::State& state) {
    new_devices(state, Before::nothing);
}

void BM_ActorNewDeviceCold(benchmark::State& state) {
    new_devices(state, Before::empty_caches);
}

void BM_ActorNewDevicePaused(benchmark::State& state) {
    new_devices(state, Before::pause);
}

// The repeat of an active report, dated now.
void BM_ActorRepeated(benchmark::State& state) {
    RunningActor& running = running_actor(static_cast<int>(state.range(0)));
    send_reports(
        state, running, [&] { return running.spec.devices / 2; }, Before::nothing);
}

// The same for another device each iteration, as reports come on a LAN: the records of the
// device reported meet the caches cold more often than those of the one repeated above.
void repeat_each(benchmark::State& state, Before what) {
    RunningActor& running = running_actor(static_cast<int>(state.range(0)));
    const int devices = running.spec.devices;
    int index = 0;
    // A prime stride visits every device before any twice, not in id order.
    send_reports(
        state, running, [&] { return index = (index + 7919) % devices; }, what);
}

void BM_ActorRepeatedEach(benchmark::State& state) {
    repeat_each(state, Before::nothing);
}

void BM_ActorRepeatedEachCold(benchmark::State& state) {
    repeat_each(state, Before::empty_caches);
}

void BM_ActorRepeatedEachPaused(benchmark::State& state) {
    repeat_each(state, Before::pause);
}

// The tick loop's message, dated now.
void BM_ActorTick(benchmark::State& state) {
    RunningActor& running = running_actor(static_cast<int>(state.range(0)));
    for (auto _ : state) send(*running.actor, core::Tick{core::Timestamp::now()});
}

// A Tick after a pause, as the tick loop sends one every second.
void BM_ActorTickPaused(benchmark::State& state) {
    RunningActor& running = running_actor(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        state.PauseTiming();
        std::this_thread::sleep_for(kPause);
        state.ResumeTiming();
        send(*running.actor, core::Tick{core::Timestamp::now()});
    }
}

void sizes(benchmark::internal::Benchmark* b) {
    for (int n : bench::kWorldSizes) b->Arg(n);
    b->Unit(benchmark::kMicrosecond);
}

}  // namespace

BENCHMARK(BM_ActorStartUp)
    ->Apply(sizes)
    ->UseManualTime()
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

// Those that add devices come last: each size's actor is shared, and the others would meet a
// world grown by thousands of devices whose reports fall due together.
BENCHMARK(BM_ActorTick)->Apply(sizes);
BENCHMARK(BM_ActorTickPaused)->Apply(sizes)->Iterations(kPausedIterations);
BENCHMARK(BM_ActorRepeated)->Apply(sizes);
BENCHMARK(BM_ActorRepeatedEach)->Apply(sizes);
BENCHMARK(BM_ActorRepeatedEachCold)->Apply(sizes);
BENCHMARK(BM_ActorRepeatedEachPaused)->Apply(sizes)->Iterations(kPausedIterations);
BENCHMARK(BM_ActorNewDevice)->Apply(sizes);
BENCHMARK(BM_ActorNewDeviceCold)->Apply(sizes);
BENCHMARK(BM_ActorNewDevicePaused)->Apply(sizes)->Iterations(kPausedIterations);

BENCHMARK_MAIN();

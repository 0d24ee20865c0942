// What a new device costs when thousands of others answer from the same address (one host
// announcing many UPnP roots, or a flood from one peer) against the same number of devices each
// on an address of its own. The two should cost the same: nothing the engine does per command
// may walk the group.
#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include <string>

#include "core/world/world.hpp"

using namespace karvo;
using core::Observation;

namespace {

const core::Timestamp kAt = core::Timestamp::from_seconds(1'800'000'000);

core::IpAddr address_of(int index, bool colocated) {
    if (colocated) return *core::parse_ip_addr("10.20.0.5");
    return *core::parse_ip_addr(
        fmt::format("10.{}.{}.{}", 20 + index / 65536, (index / 256) % 256, index % 256));
}

// An SSDP announcement of root device `index`, as a peer sends it.
Observation announcement(int index, bool colocated) {
    const core::IpAddr ip = address_of(index, colocated);
    const std::string udn = fmt::format("uuid:fake-{}", index);
    Observation o;
    o.source = "ssdp";
    o.payload = {core::attr::Ssdp{udn + "::upnp:rootdevice", udn, "upnp:rootdevice",
                                  fmt::format("http://{}/d/{}.xml", core::ip_text(ip), index)},
                 core::attr::Address{ip, core::AddressScope::Lan}};
    o.first_seen_at = kAt;
    o.last_seen_at = kAt;
    o.expires_at = core::Timestamp::from_seconds(kAt.seconds + 1800);
    return o;
}

core::World world_of(int devices, bool colocated) {
    core::World world;
    for (int i = 0; i < devices; ++i) world.apply(core::Observe{announcement(i, colocated)});
    world.apply(core::Tick{kAt});
    return world;
}

// Every iteration applies one more device to a fresh copy; the copy is not timed.
void new_device(benchmark::State& state, bool colocated) {
    const int devices = static_cast<int>(state.range(0));
    const core::World base = world_of(devices, colocated);
    core::World world = base;
    for (auto _ : state) {
        state.PauseTiming();
        world = base;
        Observation next = announcement(devices, colocated);
        state.ResumeTiming();
        auto outcome = world.apply(core::Observe{std::move(next)});
        benchmark::DoNotOptimize(outcome);
    }
}

void BM_NewDeviceColocated(benchmark::State& state) {
    new_device(state, true);
}

void BM_NewDeviceOwnAddress(benchmark::State& state) {
    new_device(state, false);
}

void sizes(benchmark::internal::Benchmark* b) {
    for (int n : {100, 1000, 4000}) b->Arg(n);
    b->Unit(benchmark::kMicrosecond);
}

}  // namespace

BENCHMARK(BM_NewDeviceColocated)->Apply(sizes);
BENCHMARK(BM_NewDeviceOwnAddress)->Apply(sizes);

BENCHMARK_MAIN();

// Cost of building and writing the state view over worlds of growing size.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <memory>
#include <optional>
#include <string>

#include "core/world/world.hpp"
#include "src/api/state/state_view.hpp"
#include "src/app/start_up.hpp"
#include "tests/support/temp_dir.hpp"

using namespace karvo;

namespace {

// One mDNS announcement per device: a host name, a LAN address, two services the catalog
// allows or asks about and one it denies (a background entry).
core::Observation announcement(int device, const core::Timestamp& now) {
    const std::string host = "device-" + std::to_string(device) + ".local";
    const std::string address = "10." + std::to_string(device / 65536) + "." +
                                std::to_string(device / 256 % 256) + "." +
                                std::to_string(device % 256);
    core::Observation o;
    o.source = "mdns";
    o.payload.push_back(core::attr::Hostname{host, core::HostnameSource::Mdns});
    o.payload.push_back(
        core::attr::Address{*core::parse_ip_addr(address), core::AddressScope::Lan});
    o.payload.push_back(
        core::attr::DnsSd{"Device " + std::to_string(device), "_http._tcp", host, 80, {}});
    o.payload.push_back(
        core::attr::DnsSd{"Device " + std::to_string(device), "_ssh._tcp", host, 22, {}});
    o.payload.push_back(core::attr::DnsSd{"Workstation", "_workstation._tcp", host, 9, {}});
    o.first_seen_at = now;
    o.last_seen_at = now;
    o.expires_at = now.plus_seconds(3600);
    return o;
}

struct Fixture {
    karvo::testing::TempDir dir;
    std::optional<PreparedStart> prepared;
    core::World world;
    core::LaunchStats usage;

    explicit Fixture(int devices) {
        auto started = prepare_start(dir.path());
        if (!started) {
            std::fprintf(stderr, "%s\n", started.error().c_str());
            return;
        }
        prepared.emplace(std::move(*started));
        const core::Timestamp now = core::Timestamp::now();
        for (int i = 0; i < devices; ++i) world.apply(core::Observe{announcement(i, now)});
        int n = 0;
        for (const auto& [id, capability] : world.capabilities) {
            if (n++ % 10 == 0) usage[id] = core::Usage{now.plus_seconds(-n), 1};
        }
    }
};

void BM_StateView(benchmark::State& state) {
    Fixture f(static_cast<int>(state.range(0)));
    if (!f.prepared) {
        state.SkipWithError("start-up failed");
        return;
    }
    std::size_t bytes = 0;
    for (auto _ : state) {
        std::string text = state_text(f.prepared->state, f.world, f.usage).value_or("");
        bytes = text.size();
        benchmark::DoNotOptimize(text);
    }
    state.counters["bytes"] = static_cast<double>(bytes);
    state.counters["entities"] = static_cast<double>(f.world.entities.size());
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

}  // namespace

BENCHMARK(BM_StateView)->Arg(100)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();

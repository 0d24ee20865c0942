// Ranking cost over worlds of growing size, for typical typed queries.
#include <benchmark/benchmark.h>

#include <string>

#include "core/resolve/resolve_matches.hpp"

using namespace karvo::core;

namespace {

// A fixed clock shared by the usage records and the ranking call, so recency scoring gives the
// same result on every iteration and every run.
const Timestamp kNow = Timestamp::from_seconds(1'700'000'000);

// Both tables are indexed by the same i % 5, so capability i pairs kSchemes[i % 5] with kKinds[i %
// 5]; for example, i = 2 gets "ssh" with RemoteShell.
constexpr const char* kSchemes[] = {"http", "https", "ssh", "smb", "vnc"};
constexpr CapabilityKind kKinds[] = {CapabilityKind::Application, CapabilityKind::Application,
                                     CapabilityKind::RemoteShell, CapabilityKind::FileAccess,
                                     CapabilityKind::RemoteDesktop};

// Used both to build the fixture and to count the items processed, so the two cannot drift apart.
constexpr int kCapabilitiesPerDevice = 4;

// Four capabilities per device, names and kinds cycling so that every query matches a part.
struct Fixture {
    World world;
    // Only every seventh capability gets an entry; the lookup lambda in rank treats the rest as
    // unused.
    std::map<CapabilityId, ResolveUsage> usage;
    DeviceNames device_names;
    CapabilityNames capability_names;

    explicit Fixture(int devices) {
        // The loop runs over capabilities, not devices: capability i belongs to device i / 4, so
        // 100 devices give 400 capabilities.
        for (int i = 0; i < devices * kCapabilitiesPerDevice; ++i) {
            const unsigned entity_id =
                1'000'000 + static_cast<unsigned>(i / kCapabilitiesPerDevice);
            // operator[] creates the entity on the first of a device's four capabilities, and the
            // other three reach the same entry.
            Entity& e = world.entities[EntityId(entity_id)];
            e.id = EntityId(entity_id);
            e.display_name =
                "Device " + std::to_string(i / kCapabilitiesPerDevice) + (i % 8 == 0 ? " NAS" : "");
            e.aliases = {"box" + std::to_string(i / kCapabilitiesPerDevice)};
            // Every tenth device (i = 0, 40, 80, ...) gets a name override numbered by i; for
            // example, i = 40 names device 10 "Living Room 40".
            if (i % 40 == 0) device_names[e.id] = "Living Room " + std::to_string(i);

            Capability& c = world.capabilities[CapabilityId(static_cast<unsigned>(i + 1))];
            c.id = CapabilityId(static_cast<unsigned>(i + 1));
            c.entity_id = e.id;
            // Five kinds cycle against four capabilities per device, so the kinds shift from one
            // device to the next.
            c.kind = kKinds[i % 5];
            // Capabilities with i % 3 == 0 get " Web Console" and the rest get " Files", so two
            // thirds carry the word of the "files" query.
            c.name = "Service " + std::to_string(i) + (i % 3 == 0 ? " Web Console" : " Files");
            // Presence cycles through the enumerator codes 0, 1, 2, which are Current, Stale and
            // Absent.
            c.presence = static_cast<Presence>(i % 3);
            Endpoint ep;
            ep.scheme = kSchemes[i % 5];
            ep.host = "10.0.0.1";
            c.endpoints.push_back(ep);
            if (i % 50 == 0) capability_names[c.id] = "Büro Drucker";
            // The use count is i % 30, stamped at kNow; for example, i = 35 gets a count of 5.
            if (i % 7 == 0) usage[c.id] = ResolveUsage{static_cast<std::uint32_t>(i % 30), kNow};
        }
    }
};

void rank(benchmark::State& state, const char* text) {
    // The fixture and the parsed query are built before the timing loop, so only ranking is
    // measured; range(0) is the device count.
    const Fixture f(static_cast<int>(state.range(0)));
    const ResolveQuery query = parse_resolve_query(text, ResolveVocabulary{});
    auto usage = [&](CapabilityId id) -> std::optional<ResolveUsage> {
        const auto it = f.usage.find(id);
        if (it == f.usage.end()) return std::nullopt;
        return it->second;
    };
    for (auto _ : state) {
        auto hits =
            rank_resolve_matches(f.world, usage, query, kNow, f.device_names, f.capability_names);
        benchmark::DoNotOptimize(hits);
    }
    // Items are capabilities scored.
    state.SetItemsProcessed(state.iterations() * state.range(0) * kCapabilitiesPerDevice);
}

void BM_RankWord(benchmark::State& state) {
    rank(state, "nas");
}
void BM_RankSchemeAndWord(benchmark::State& state) {
    rank(state, "ssh device");
}
void BM_RankKind(benchmark::State& state) {
    rank(state, "files");
}
// A word that appears in none of the fixture's names, aliases or schemes.
void BM_RankNoMatch(benchmark::State& state) {
    rank(state, "zzzz");
}

}  // namespace

// The argument is the number of devices.
BENCHMARK(BM_RankWord)->Arg(100)->Arg(1000)->Arg(10000);
BENCHMARK(BM_RankSchemeAndWord)->Arg(100)->Arg(1000)->Arg(10000);
BENCHMARK(BM_RankKind)->Arg(100)->Arg(1000)->Arg(10000);
BENCHMARK(BM_RankNoMatch)->Arg(100)->Arg(1000)->Arg(10000);

BENCHMARK_MAIN();

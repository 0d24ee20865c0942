// Where the bytes of a world go: each part of the synthetic world copied on its own, its heap
// bytes read from the allocator before and after (malloc's own block headers included), and
// how much of the observations' payloads is empty variant room or repeated text. One iteration;
// the figures are counters (bytes, or bytes per record), the time is that of the copies.
#include <benchmark/benchmark.h>
#include <malloc.h>

#include <cstddef>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <variant>

#include "bench/bench_worlds.hpp"

using namespace karvo;

namespace {

std::size_t heap_in_use() {
    const struct mallinfo2 info = ::mallinfo2();
    return info.uordblks + info.hblkhd;
}

// The heap bytes a copy of `part` takes; the copy is dropped again.
template <class T>
double bytes_of(const T& part) {
    const std::size_t before = heap_in_use();
    auto copy = std::make_unique<T>(part);
    benchmark::DoNotOptimize(copy);
    const std::size_t after = heap_in_use();
    return static_cast<double>(after - before);
}

// The texts held on the heap (longer than the 15 bytes kept inside a std::string): their block
// sizes in all, and what they would take with each distinct text stored once.
struct TextTally {
    std::map<std::string_view, std::size_t> seen;
    double heap = 0;

    static std::size_t block(std::size_t length) {
        return std::max<std::size_t>(32, (length + 1 + 8 + 15) / 16 * 16);
    }
    void add(const std::string& text) {
        if (text.size() <= 15) return;
        heap += static_cast<double>(block(text.size()));
        ++seen[text];
    }
    void add(const std::optional<std::string>& text) {
        if (text) add(*text);
    }
    void add(const std::vector<std::string>& texts) {
        for (const auto& t : texts) add(t);
    }
    double distinct_heap() const {
        double total = 0;
        for (const auto& [text, count] : seen) total += static_cast<double>(block(text.size()));
        return total;
    }
};

void tally_attribute(TextTally& texts, const core::Attribute& attribute) {
    namespace attr = core::attr;
    std::visit(
        [&](const auto& a) {
            using A = std::decay_t<decltype(a)>;
            if constexpr (std::is_same_v<A, attr::Mac>) {
                texts.add(a.addr);
            } else if constexpr (std::is_same_v<A, attr::Hostname>) {
                texts.add(a.name);
            } else if constexpr (std::is_same_v<A, attr::DnsSd>) {
                texts.add(a.instance), texts.add(a.service_type), texts.add(a.host);
                for (const auto& [k, v] : a.txt) texts.add(k), texts.add(v);
            } else if constexpr (std::is_same_v<A, attr::WsDiscovery>) {
                texts.add(a.endpoint), texts.add(a.types), texts.add(a.scopes);
                texts.add(a.xaddrs);
            } else if constexpr (std::is_same_v<A, attr::Ssdp>) {
                texts.add(a.usn), texts.add(a.udn), texts.add(a.notification_type);
                texts.add(a.location);
            } else if constexpr (std::is_same_v<A, attr::UpnpDevice>) {
                texts.add(a.udn), texts.add(a.device_type), texts.add(a.friendly_name);
                texts.add(a.manufacturer), texts.add(a.model_name), texts.add(a.model_number);
                texts.add(a.model_description), texts.add(a.manufacturer_url);
                texts.add(a.serial_number), texts.add(a.presentation_url);
            } else if constexpr (std::is_same_v<A, attr::UpnpService>) {
                texts.add(a.service_type), texts.add(a.service_id), texts.add(a.control_url);
                texts.add(a.event_sub_url), texts.add(a.scpd_url);
            } else if constexpr (std::is_same_v<A, attr::Entry>) {
                texts.add(a.pin), texts.add(a.name), texts.add(a.kind), texts.add(a.scheme);
                texts.add(a.host), texts.add(a.path);
            } else if constexpr (std::is_same_v<A, attr::UserLabel>) {
                texts.add(a.label);
            } else if constexpr (std::is_same_v<A, attr::UserAlias>) {
                texts.add(a.alias);
            } else if constexpr (std::is_same_v<A, attr::Extension>) {
                texts.add(a.key), texts.add(a.value);
            }
        },
        attribute);
}

void BM_WorldBytes(benchmark::State& state) {
    const tools::SyntheticWorld& w = bench::bench_world(static_cast<int>(state.range(0)));
    const core::World& world = w.world;
    std::map<std::string, double> bytes;
    for (auto _ : state) {
        bytes["world"] = bytes_of(world);
        bytes["usage"] = bytes_of(w.usage);
        bytes["entities"] = bytes_of(world.entities);
        bytes["capabilities"] = bytes_of(world.capabilities);
        bytes["observations"] = bytes_of(world.observations);
        bytes["support"] = bytes_of(world.support);
        bytes["separations"] = bytes_of(world.separations);
        bytes["ambiguities"] = bytes_of(world.ambiguities);
        bytes["active_index"] = bytes_of(world.active_index);
        bytes["key_owners"] = bytes_of(world.key_owners);
        bytes["entity_keys"] = bytes_of(world.entity_keys);
        bytes["entity_order"] = bytes_of(world.entity_order);
        bytes["presence_schedule"] = bytes_of(world.presence_schedule);
    }
    double parts = 0;
    for (const auto& [name, b] : bytes) {
        if (name != "world" && name != "usage") parts += b;
    }
    // What the world holds beyond its listed parts: the capability index.
    bytes["rest"] = bytes["world"] - parts;

    double attributes = 0;
    double payload_slots = 0;
    TextTally payload_texts;
    for (const auto& [id, o] : world.observations) {
        attributes += static_cast<double>(o.payload.size());
        payload_slots += static_cast<double>(o.payload.capacity());
        for (const auto& a : o.payload) tally_attribute(payload_texts, a);
    }
    TextTally record_texts;
    for (const auto& [id, e] : world.entities) record_texts.add(e.display_name);
    for (const auto& [id, c] : world.capabilities) {
        record_texts.add(c.natural_key), record_texts.add(c.name), record_texts.add(c.identities);
        for (const auto& p : c.endpoints) {
            record_texts.add(p.scheme), record_texts.add(p.service_type), record_texts.add(p.host);
            record_texts.add(p.path);
        }
    }

    for (const auto& [name, b] : bytes) state.counters[name] = b;
    const auto per = [&](const char* name, double total, std::size_t count) {
        state.counters[name] = count == 0 ? 0 : total / static_cast<double>(count);
    };
    per("per_entity", bytes["entities"], world.entities.size());
    per("per_capability", bytes["capabilities"], world.capabilities.size());
    per("per_observation", bytes["observations"], world.observations.size());
    per("per_support_edge", bytes["support"], world.support.size());
    state.counters["payload_attributes"] = attributes;
    state.counters["attribute_size"] = static_cast<double>(sizeof(core::Attribute));
    state.counters["payload_slot_bytes"] = payload_slots * sizeof(core::Attribute);
    state.counters["payload_text_heap"] = payload_texts.heap;
    state.counters["payload_text_heap_distinct"] = payload_texts.distinct_heap();
    state.counters["record_text_heap"] = record_texts.heap;
    state.counters["record_text_heap_distinct"] = record_texts.distinct_heap();
}

}  // namespace

BENCHMARK(BM_WorldBytes)
    ->Arg(100)
    ->Arg(1000)
    ->Arg(10000)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();

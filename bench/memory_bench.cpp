// Where the bytes of a world go: the synthetic world loaded afresh from its store (so that no
// record is shared with another copy) and passed once as the server holds it, then each part
// dropped in turn, the heap bytes it gave back read from the allocator (malloc's own block
// headers included); and how much of the observations' payloads is empty variant room or
// repeated text, and the boxes of the large kinds. One iteration; the figures are counters (bytes,
// or bytes per record), the time is that of the load.
#include <benchmark/benchmark.h>
#include <malloc.h>

#include <algorithm>
#include <cstddef>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <type_traits>
#include <variant>
#include <vector>

#include "bench/bench_worlds.hpp"
#include "core/store/load_world.hpp"
#include "core/store/store.hpp"

using namespace karvo;

namespace {

std::size_t heap_in_use() {
    const struct mallinfo2 info = ::mallinfo2();
    return info.uordblks + info.hblkhd;
}

// The heap bytes that emptying `part` gives back.
template <class T>
double bytes_of(T& part) {
    const std::size_t before = heap_in_use();
    part = T{};
    const std::size_t after = heap_in_use();
    return static_cast<double>(before - after);
}

// The world of this size read from its store, owned by nobody else, after one presence pass.
std::unique_ptr<tools::SyntheticWorld> load_fresh(int devices) {
    auto store = core::Store::open(bench::bench_world_db(devices));
    if (!store) return nullptr;
    const core::Timestamp now = bench::bench_spec(devices).now;
    auto loaded = store->load_world(now);
    if (!loaded) return nullptr;
    auto w = std::make_unique<tools::SyntheticWorld>(
        tools::SyntheticWorld{std::move(loaded->world), std::move(loaded->usage)});
    std::vector<core::WorldChange> ignored;
    w->world.update_presence(now, ignored);
    return w;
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
    core::visit_attribute(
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

// The heap block of a large kind's box (the kind's own texts not included), 0 for a small kind.
std::size_t box_block(const core::Attribute& attribute) {
    return std::visit(
        [](const auto& slot) -> std::size_t {
            using Kind = std::decay_t<decltype(core::unboxed(slot))>;
            if constexpr (std::is_same_v<std::decay_t<decltype(slot)>, Kind>) {
                return 0;
            } else {
                return std::max<std::size_t>(32, (sizeof(Kind) + 8 + 15) / 16 * 16);
            }
        },
        attribute);
}

void BM_WorldBytes(benchmark::State& state) {
    const int devices = static_cast<int>(state.range(0));
    const core::World& world = bench::bench_world(devices).world;  // seeds the store if need be
    std::map<std::string, double> bytes;
    for (auto _ : state) {
        const std::size_t before = heap_in_use();
        std::unique_ptr<tools::SyntheticWorld> fresh = load_fresh(devices);
        if (!fresh) {
            state.SkipWithError("the world's store cannot be read");
            return;
        }
        core::World& w = fresh->world;
        bytes["world"] = static_cast<double>(heap_in_use() - before);
        bytes["usage"] = bytes_of(fresh->usage);
        bytes["entities"] = bytes_of(w.entities);
        bytes["capabilities"] = bytes_of(w.capabilities);
        bytes["observations"] = bytes_of(w.observations);
        bytes["support"] = bytes_of(w.support);
        bytes["separations"] = bytes_of(w.separations);
        bytes["ambiguities"] = bytes_of(w.ambiguities);
        bytes["active_index"] = bytes_of(w.active_index);
        bytes["key_owners"] = bytes_of(w.key_owners);
        bytes["entity_keys"] = bytes_of(w.entity_keys);
        bytes["entity_order"] = bytes_of(w.entity_order);
        bytes["presence_schedule"] = bytes_of(w.presence_schedule);
    }
    double parts = 0;
    for (const auto& [name, b] : bytes) {
        if (name != "world") parts += b;
    }
    // What the world holds beyond its listed parts: the capability index.
    bytes["rest"] = bytes["world"] - parts;

    double attributes = 0;
    double payload_slots = 0;
    double payload_boxes = 0;
    TextTally payload_texts;
    for (const auto& [id, o] : world.observations) {
        attributes += static_cast<double>(o.payload.size());
        payload_slots += static_cast<double>(o.payload.capacity());
        for (const auto& a : o.payload) {
            tally_attribute(payload_texts, a);
            payload_boxes += static_cast<double>(box_block(a));
        }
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
    state.counters["payload_box_heap"] = payload_boxes;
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

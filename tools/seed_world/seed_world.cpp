// seed-world: writes a karvo.db holding a synthetic world, for benchmarks and manual trials.
//
//   seed-world --devices N [--seed S] [--now RFC3339] --out DIR
//
// The same arguments give the same database. The reports are dated in the minute before
// --now (default 2024-06-01T12:00:00Z); pass the current time to get a world that a server
// started right away still sees as present.

#include <fmt/format.h>

#include <charconv>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>

#include "core/base/timestamp.hpp"
#include "core/store/store.hpp"
#include "tools/seed_world/synthetic_world.hpp"

namespace {

constexpr int kMaxDevices = 1'000'000;

struct Args {
    karvo::tools::SyntheticSpec spec;
    std::filesystem::path out;
};

template <class T>
std::optional<T> number(std::string_view text) {
    T value{};
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

int usage(std::string_view problem) {
    fmt::print(stderr,
               "seed-world: {}\nusage: seed-world --devices N [--seed S] [--now RFC3339] "
               "--out DIR\n",
               problem);
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    Args args;
    bool have_devices = false;
    for (int i = 1; i < argc; ++i) {
        const std::string_view name = argv[i];
        if (i + 1 >= argc) return usage(fmt::format("{} needs a value", name));
        const std::string_view value = argv[++i];
        if (name == "--devices") {
            const auto n = number<int>(value);
            if (!n || *n < 0 || *n > kMaxDevices) {
                return usage(fmt::format("--devices must be 0..{}", kMaxDevices));
            }
            args.spec.devices = *n;
            have_devices = true;
        } else if (name == "--seed") {
            const auto s = number<std::uint64_t>(value);
            if (!s) return usage("--seed must be a whole number");
            args.spec.seed = *s;
        } else if (name == "--now") {
            const auto t = karvo::core::parse_rfc3339(value);
            if (!t) return usage(fmt::format("--now: {}", t.error()));
            args.spec.now = *t;
        } else if (name == "--out") {
            args.out = std::filesystem::path(value);
        } else {
            return usage(fmt::format("unknown option {}", name));
        }
    }
    if (!have_devices || args.out.empty()) return usage("--devices and --out are required");

    const std::filesystem::path db = args.out / "karvo.db";
    std::error_code ec;
    // Someone's real data directory must never be overwritten by a synthetic world.
    if (std::filesystem::exists(db, ec) || ec) {
        fmt::print(stderr, "seed-world: {} exists; choose an empty directory\n", db.string());
        return 1;
    }

    const karvo::tools::SyntheticWorld world = karvo::tools::build_synthetic_world(args.spec);
    auto store = karvo::core::Store::open(db);
    if (!store) {
        fmt::print(stderr, "seed-world: open {}: {}\n", db.string(), store.error().text());
        return 1;
    }
    if (auto saved = store->save_snapshot(world.world, world.usage, args.spec.now); !saved) {
        fmt::print(stderr, "seed-world: save: {}\n", saved.error().text());
        return 1;
    }
    const auto c = karvo::tools::count_world(world);
    fmt::print(
        "{}: {} devices (seed {}): {} entities, {} absorbed, {} forgotten, {} capabilities, {} "
        "endpoints, {} observations, {} support edges, {} ambiguities, {} usage rows\n",
        db.string(), args.spec.devices, args.spec.seed, c.entities, c.absorbed, c.forgotten,
        c.capabilities, c.endpoints, c.observations, c.support_edges, c.ambiguities, c.usage);
    return 0;
}

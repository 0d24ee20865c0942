// The engine that looks only at what a command touched against the whole-world passes: random
// command sequences go to both, and after every step the worlds, the notices and the revision
// must be the same. KARVO_DIFF_STEPS and KARVO_DIFF_SEEDS make a longer run on demand.

#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "core/policy/service_policy.hpp"
#include "core/store/load_world.hpp"
#include "core/store/store.hpp"
#include "core/world/world.hpp"
#include "tests/core/store/temp_dir.hpp"
#include "tests/core/threaded_jobs.hpp"
#include "tools/seed_world/synthetic_world.hpp"

namespace karvo::core {
namespace {

int env_or(const char* name, int fallback) {
    const char* value = std::getenv(name);
    return value ? std::atoi(value) : fallback;
}

// Everything a world holds that a reader, the store or a later command can see.
void expect_same_world(const World& fast, const World& reference, const std::string& where) {
    SCOPED_TRACE(where);
    EXPECT_EQ(fast.next_id, reference.next_id);
    EXPECT_EQ(fast.revision, reference.revision);
    EXPECT_EQ(fast.ambiguities, reference.ambiguities);
    EXPECT_TRUE(fast.entities.items() == reference.entities.items());
    EXPECT_TRUE(fast.capabilities.items() == reference.capabilities.items());
    EXPECT_TRUE(fast.observations.items() == reference.observations.items());
    EXPECT_TRUE(fast.support.edges() == reference.support.edges());
    EXPECT_EQ(fast.separations, reference.separations);
    EXPECT_EQ(fast.active_index, reference.active_index);
    EXPECT_EQ(fast.key_owners, reference.key_owners);
    EXPECT_EQ(fast.entity_keys, reference.entity_keys);
    EXPECT_EQ(fast.entity_order, reference.entity_order);
}

// A copy of the world's content that shares nothing with it.
struct Frozen {
    u128 next_id;
    std::uint64_t revision;
    std::vector<AmbiguityRecord> ambiguities;
    std::map<EntityId, Entity> entities;
    std::map<CapabilityId, Capability> capabilities;
    std::map<ObservationId, Observation> observations;
    std::set<SupportEdge> support;
    std::set<std::pair<EntityId, EntityId>> separations;
    std::map<std::pair<std::string, std::string>, ObservationId> active_index;
    std::map<IdentityKey, EntityId> key_owners;
    std::map<EntityId, std::set<IdentityKey>> entity_keys;
    std::map<EntityId, std::int64_t> entity_order;

    explicit Frozen(const World& w)
        : next_id(w.next_id),
          revision(w.revision),
          ambiguities(w.ambiguities),
          entities(w.entities.begin(), w.entities.end()),
          capabilities(w.capabilities.begin(), w.capabilities.end()),
          observations(w.observations.begin(), w.observations.end()),
          support(w.support.begin(), w.support.end()),
          separations(w.separations.begin(), w.separations.end()),
          active_index(w.active_index.begin(), w.active_index.end()),
          key_owners(w.key_owners.begin(), w.key_owners.end()),
          entity_keys(w.entity_keys.begin(), w.entity_keys.end()),
          entity_order(w.entity_order.begin(), w.entity_order.end()) {}
    friend bool operator==(const Frozen&, const Frozen&) = default;
};

template <class Map>
auto pick_key(const Map& map, std::mt19937_64& rng) {
    std::uniform_int_distribution<std::size_t> at(0, map.size() - 1);
    auto it = map.begin();
    std::advance(it, static_cast<std::ptrdiff_t>(at(rng)));
    return it->first;
}

// An SSDP announcement of root device `index` from the one address all such roots share.
Observation shared_address_root(int index, Timestamp now, int lifetime) {
    const IpAddr ip = *parse_ip_addr("10.250.0.1");
    const std::string udn = "uuid:shared-" + std::to_string(index);
    Observation o;
    o.source = "ssdp";
    o.payload = {attr::Ssdp{udn + "::upnp:rootdevice", udn, "upnp:rootdevice",
                            "http://10.250.0.1/d/" + std::to_string(index) + ".xml"},
                 attr::Address{ip, AddressScope::Lan}};
    o.first_seen_at = now;
    o.last_seen_at = now;
    o.expires_at = now.plus_seconds(lifetime);
    return o;
}

class IncrementalEngine : public ::testing::Test {
  protected:
    void SetUp() override { reset_service_policy_for_tests(); }
    void TearDown() override { reset_service_policy_for_tests(); }

    // One command to both engines; false once they disagree.
    bool step(const WorldCommand& command, const std::string& what) {
        const ApplyOutcome a = fast_.apply(command);
        const ApplyOutcome b = reference_.apply(command);
        EXPECT_EQ(a.changes, b.changes) << what;
        EXPECT_EQ(a.revision, b.revision) << what;
        expect_same_world(fast_, reference_, what);
        if (hold_copies_) {
            // As the world actor publishes: the next command writes over shared records.
            held_.emplace_back(fast_, Frozen(fast_));
            held_.emplace_back(reference_, Frozen(reference_));
        }
        return !::testing::Test::HasFailure();
    }

    void run(std::uint64_t seed, int steps) {
        reference_.whole_world_passes = true;
        tools::SyntheticSpec spec;
        spec.devices = 14;
        spec.seed = seed;
        std::mt19937_64 rng(seed);
        Timestamp now = spec.now;
        auto chance = [&](int percent) {
            return std::uniform_int_distribution<int>(0, 99)(rng) < percent;
        };
        auto number = [&](int low, int high) {
            return std::uniform_int_distribution<int>(low, high)(rng);
        };
        for (int i = 0; i < steps; ++i) {
            const std::string where = "seed " + std::to_string(seed) + " step " + std::to_string(i);
            // Mostly seconds, sometimes the stale and aging periods, rarely a step back.
            if (chance(5)) {
                now = now.plus_seconds(number(20'000, 200'000));
            } else if (chance(3)) {
                now = now.plus_seconds(-number(1, 60));
            } else {
                now = now.plus_seconds(number(0, 120));
            }
            const int kind = number(0, 99);
            if (kind < 45) {
                // New devices and repeated reports, of every source the generator makes.
                for (auto& o : tools::device_observations(spec, number(0, 20), now)) {
                    if (!step(Observe{std::move(o)}, where + " report")) return;
                }
                // Root devices of one host that share its address, with short lifetimes, so
                // the address key changes hands among them.
                if (chance(40)) {
                    Observation o = shared_address_root(number(0, 5), now, number(20, 400));
                    if (!step(Observe{std::move(o)}, where + " shared address")) return;
                }
            } else if (kind < 52) {
                const int device = chance(30) ? -number(1, 3) : number(0, 20);
                if (!step(Observe{tools::manual_entry_observation(spec, device, now)},
                          where + " manual"))
                    return;
            } else if (kind < 70) {
                if (!step(Tick{now}, where + " tick")) return;
            } else if (kind < 78 && !reference_.observations.empty()) {
                const ObservationId id = pick_key(reference_.observations, rng);
                if (!step(Decide{Decision{now, Retract{id}}}, where + " retract")) return;
            } else if (kind < 84 && !reference_.entities.empty()) {
                const EntityId id = pick_key(reference_.entities, rng);
                if (!step(Decide{Decision{now, Forget{id}}}, where + " forget")) return;
            } else if (kind < 90 && reference_.entities.size() > 1) {
                const EntityId a = pick_key(reference_.entities, rng);
                const EntityId b = pick_key(reference_.entities, rng);
                if (!step(Decide{Decision{now, Separate{a, b}}}, where + " separate")) return;
            } else if (kind < 95) {
                // A policy change: every live observation again, then a Tick.
                std::vector<std::string> denied;
                if (chance(50)) denied.push_back("_printer._tcp");
                if (chance(30)) denied.push_back("_http._tcp");
                std::vector<ServiceOverridePolicy> overrides;
                if (chance(30) && !reference_.entities.empty()) {
                    overrides.push_back({pick_key(reference_.entities, rng), "_ipp._tcp", true});
                }
                install_service_policy(denied, overrides);
                EXPECT_EQ(fast_.reingest_live_observations(now),
                          reference_.reingest_live_observations(now));
                if (!step(Tick{now}, where + " policy")) return;
            } else {
                // A repeat far in the past: the clock went back.
                for (auto& o : tools::device_observations(spec, number(0, 20),
                                                          now.plus_seconds(-number(1, 300)))) {
                    if (!step(Observe{std::move(o)}, where + " late report")) return;
                }
            }
        }
    }

    World fast_;
    World reference_;
    bool hold_copies_ = false;
    std::vector<std::pair<World, Frozen>> held_;
};

TEST_F(IncrementalEngine, AgreesWithTheWholeWorldPassesOnRandomCommands) {
    const int steps = env_or("KARVO_DIFF_STEPS", 120);
    const int seeds = env_or("KARVO_DIFF_SEEDS", 4);
    for (int seed = 1; seed <= seeds && !HasFailure(); ++seed) {
        fast_ = World{};
        reference_ = World{};
        run(static_cast<std::uint64_t>(seed), steps);
    }
}

TEST_F(IncrementalEngine, CopiesTakenAlongTheWayNeverChange) {
    // Every step's world is held while both engines go on writing, so every write lands on
    // records a copy shares; the engines must still agree, and each copy must still read as
    // it did when it was taken.
    hold_copies_ = true;
    for (int seed = 1; seed <= 2 && !HasFailure(); ++seed) {
        fast_ = World{};
        reference_ = World{};
        held_.clear();
        run(static_cast<std::uint64_t>(seed), 100);
        ASSERT_FALSE(held_.empty());
        for (std::size_t i = 0; i < held_.size(); ++i) {
            EXPECT_TRUE(Frozen(held_[i].first) == held_[i].second) << "copy " << i;
        }
    }
}

TEST_F(IncrementalEngine, ACommandDatedJustBeforeTheLastPassUndoesOnlyWhatFellDueSince) {
    // Reports stamped a little before a Tick that the actor took first. Each late command must
    // bring back what fell due after its own time (an expiry, a turn to absent; whether a
    // queue gave it or the pass met it directly) without a whole-world pass.
    const Timestamp t = Timestamp::from_seconds(1'800'000'000);
    struct Case {
        const char* what;
        int lifetime;
        std::vector<int> ticks;
        int late;
    };
    // Each case starts with a Tick a little before t (so the schedule has a past); device 0 is
    // reported at t with the lifetime given, then come the Ticks, then a report of device 1
    // dated at `late`. All in seconds after t.
    const Case cases[] = {
        {"expiry taken from the queue", 100, {50, 101}, 95},
        {"expired on arrival", 0, {}, -5},
        {"turned absent in the queue", 10, {11, 86'411}, 86'405},
        {"turned absent met directly", 10, {86'440}, 86'405},
    };
    for (const Case& c : cases) {
        fast_ = World{};
        reference_ = World{};
        reference_.whole_world_passes = true;
        step(Tick{t.plus_seconds(-100)}, std::string(c.what) + " start");
        step(Observe{shared_address_root(0, t, c.lifetime)}, std::string(c.what) + " first");
        for (int tick : c.ticks) step(Tick{t.plus_seconds(tick)}, std::string(c.what) + " tick");
        const Timestamp late = t.plus_seconds(c.late);
        step(Observe{shared_address_root(1, late, 600)}, std::string(c.what) + " late");
        EXPECT_LT(fast_.presence_schedule.recall_from, late) << c.what << ": a whole pass";
        step(Tick{late.plus_seconds(700)}, std::string(c.what) + " after");
    }
}

TEST_F(IncrementalEngine, AgreesOnASeededWorldCopiedAndCarriedOn) {
    // A world built by one engine goes on in both: the copy keeps the schedule.
    tools::SyntheticSpec spec;
    spec.devices = 30;
    const tools::SyntheticWorld built = tools::build_synthetic_world(spec);
    fast_ = built.world;
    reference_ = built.world;
    reference_.whole_world_passes = true;
    Timestamp now = spec.now;
    for (int i = 0; i < 40 && !HasFailure(); ++i) {
        now = now.plus_seconds(i % 7 == 0 ? 50'000 : 45);
        for (auto& o : tools::device_observations(spec, i % 40, now)) {
            step(Observe{std::move(o)}, "report " + std::to_string(i));
        }
        step(Tick{now}, "tick " + std::to_string(i));
    }
}

TEST_F(IncrementalEngine, AgreesOnAStoredWorldAppliedAgainAtStartUp) {
    // Start-up loads the saved world and applies each live observation again at its own last
    // sighting: most copies repeat what the world holds, some remake what a forgotten device
    // or a late neighbour row changes, and where id order and sighting order differ the clock
    // goes back between two of them.
    tools::SyntheticSpec spec;
    spec.devices = 40;
    World built = tools::build_synthetic_world(spec).world;
    std::vector<ObservationId> live;
    for (const auto& [id, o] : built.observations) {
        if (o.is_live(spec.now)) live.push_back(id);
    }
    for (std::size_t i = 2; i < live.size(); i += 3) {
        Timestamp& seen = built.observations.at(live[i]).last_seen_at;
        seen = seen.plus_seconds(-static_cast<int>(i % 50));
    }
    karvo::core::testing::TempDir dir;
    auto store = Store::open(dir / "karvo.db");
    ASSERT_TRUE(store);
    ASSERT_TRUE(store->save_snapshot(built, {}, spec.now));
    auto fast = store->load_world(spec.now);
    auto reference = store->load_world(spec.now);
    ASSERT_TRUE(fast && reference);
    fast_ = std::move(fast->world);
    reference_ = std::move(reference->world);
    reference_.whole_world_passes = true;

    const Timestamp now = spec.now.plus_seconds(5);
    // The engine's start-up derives facts ahead on threads of its own, as the server does.
    EXPECT_EQ(fast_.reingest_live_observations(now, karvo::core::testing::on_threads),
              reference_.reingest_live_observations(now));
    expect_same_world(fast_, reference_, "start-up");
    EXPECT_GT(fast_.revision, built.revision);
    // What the start-up left for the engine serves the commands that follow.
    Timestamp later = now;
    for (int i = 0; i < 12 && !HasFailure(); ++i) {
        later = later.plus_seconds(i % 4 == 0 ? 90'000 : 30);
        for (auto& o : tools::device_observations(spec, (i * 5) % 44, later)) {
            step(Observe{std::move(o)}, "report " + std::to_string(i));
        }
        step(Tick{later}, "tick " + std::to_string(i));
    }
}

TEST_F(IncrementalEngine, AReadersCopyLeavesTheWorldAsItWasAndCarriesOnAlike) {
    // A readers' copy goes without the engine's pending work; the world it came from keeps it,
    // and both go on to the same results (the copy by a whole pass first).
    tools::SyntheticSpec spec;
    spec.devices = 20;
    World world = tools::build_synthetic_world(spec).world;
    Timestamp now = spec.now.plus_seconds(30);
    for (int i = 0; i < 6; ++i) {
        for (auto& o : tools::device_observations(spec, i, now)) world.apply(Observe{std::move(o)});
    }
    const World engine_copy = world;
    ASSERT_TRUE(world.presence_schedule.ready);
    ASSERT_FALSE(world.presence_schedule.tick_entities.empty());

    World copy = copy_for_readers(world);
    expect_same_world(copy, world, "the copy");
    EXPECT_FALSE(copy.presence_schedule.ready);
    EXPECT_TRUE(copy.presence_schedule.tick_entities.empty());
    EXPECT_EQ(world.presence_schedule.tick_entities, engine_copy.presence_schedule.tick_entities);
    EXPECT_EQ(world.presence_schedule.tick_capabilities,
              engine_copy.presence_schedule.tick_capabilities);
    EXPECT_TRUE(world.presence_schedule.ready);

    fast_ = std::move(world);
    reference_ = std::move(copy);
    for (int i = 0; i < 30 && !HasFailure(); ++i) {
        now = now.plus_seconds(i % 9 == 0 ? 4'000 : 40);
        for (auto& o : tools::device_observations(spec, (i * 7) % 26, now)) {
            step(Observe{std::move(o)}, "report " + std::to_string(i));
        }
        step(Tick{now}, "tick " + std::to_string(i));
    }
}

}  // namespace
}  // namespace karvo::core

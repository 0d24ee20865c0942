/*
 * Gives the world-actor tests a fixture that seeds a database file in a temporary directory,
 * starts a WorldActor on it with in-memory handles, and reads back what the actor sent and saved.
 * The actor and its store writer both append to the shared Lines record under its mutex, because
 * the writer appends from its own thread. Events are read through a receiver that subscribes
 * before any actor starts. The route table is handed out by a callback each time the actor asks
 * for it. seed must run before start for there to be a stored world to load, and stored reopens
 * the file so it sees only what has been committed.
 */
#pragma once

// A world actor over a temporary database, with its lines, events and route table in reach.

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <mutex>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "core/store/load_world.hpp"
#include "src/actor/world_actor.hpp"
#include "tests/core/store/world_fixture.hpp"
#include "tests/support/eventually.hpp"
#include "tests/support/temp_dir.hpp"

namespace karvo {

// gtest finds this overload by argument-dependent lookup in namespace karvo and uses it to print
// events in failed expectations; each optional id is printed only when it is set.
inline void PrintTo(const WorldEvent& event, std::ostream* os) {
    *os << "{" << event.kind << " @" << event.revision;
    if (event.entity_id) *os << " entity " << core::id_text(*event.entity_id);
    if (event.capability_id) *os << " capability " << core::id_text(*event.capability_id);
    if (event.absorbed_by) *os << " absorbed_by " << core::id_text(*event.absorbed_by);
    *os << "}";
}

namespace testing {

// Lines written by the actor and its store writer; the writer runs on its own thread.
struct Lines {
    std::mutex mutex;
    std::vector<std::string> out;
    std::vector<std::string> errors;

    // Takes the lock because the writer thread may append an error while a test is counting them.
    std::size_t error_count() {
        std::scoped_lock lock(mutex);
        return errors.size();
    }
};

// The event sent when the projection changed with no notices, or on a refresh: only the revision
// and the kind are set.
inline WorldEvent bare(std::uint64_t revision) {
    return WorldEvent{revision, "entity.upsert", std::nullopt, std::nullopt, std::nullopt};
}

// The answer, which a person's change gets from the store writer's thread once it is saved.
template <class T>
T answer(OneshotReceiver<T>& rx) {
    // Polls rather than blocks: up to 2000 tries 5 ms apart, about 10 s in all. It stops early on
    // any try_recv error other than empty, such as a sender dropped without answering.
    auto got = rx.try_recv();
    for (int i = 0; i < 2000 && !got && got.error() == TryRecvError::empty; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        got = rx.try_recv();
    }
    EXPECT_TRUE(got);
    return std::move(*got);
}

class WorldActorTest : public ::testing::Test {
  protected:
    std::filesystem::path db() const { return dir_.path() / "karvo.db"; }

    // Stores the fixture world (entities 10 live, 11 forgotten, 12 absorbed; capability 20).
    void seed(core::LaunchStats usage = core::testing::fixture_usage()) {
        // The store lives only within this call; start opens its own on the same file.
        auto store = core::Store::open(db());
        ASSERT_TRUE(store);
        ASSERT_TRUE(store->save_snapshot(core::testing::fixture_world(), usage,
                                         core::testing::fixture_now()));
    }

    WorldActor start() {
        auto store = core::Store::open(db());
        EXPECT_TRUE(store);
        // Every callback in handles() captures this fixture, so the fixture must outlive the actor
        // it starts.
        auto actor = WorldActor::start(std::move(*store), handles());
        EXPECT_TRUE(actor) << actor.error();
        return std::move(*actor);
    }

    WorldActorHandles handles() {
        return WorldActorHandles{
            .events = events_,
            .snapshot_slot = slot_,
            .out =
                [this](std::string_view line) {
                    std::scoped_lock lock(lines_.mutex);
                    lines_.out.emplace_back(line);
                },
            .errors =
                [this](std::string_view line) {
                    std::scoped_lock lock(lines_.mutex);
                    lines_.errors.emplace_back(line);
                },
            .routes = [this] { return routes_; },
        };
    }

    // Takes only what is queued now, without waiting, and so also empties the receiver between
    // checks.
    std::vector<WorldEvent> drain() {
        std::vector<WorldEvent> got;
        while (auto event = receiver_.try_recv()) got.push_back(*event);
        return got;
    }

    core::LoadedWorld stored() {
        auto store = core::Store::open(db());
        EXPECT_TRUE(store);
        // Loads through a separate connection, so it shows the committed state rather than the
        // actor's in-memory world.
        auto loaded = store->load_world(core::Timestamp::now());
        EXPECT_TRUE(loaded);
        return std::move(*loaded);
    }

    TempDir dir_;
    Lines lines_;
    std::vector<core::RouteRow> routes_;  // what the actor reads as the kernel's routes
    // The receiver subscribes when the fixture is constructed, before any actor starts, so it can
    // see every event sent afterwards.
    BroadcastSender<WorldEvent> events_ = make_broadcast<WorldEvent>(kWorldEventCapacity);
    BroadcastReceiver<WorldEvent> receiver_ = events_.subscribe();
    // Shared with the actor, which publishes into it. peek returns the current pointer, so tests
    // compare pointers to tell whether anything was republished.
    std::shared_ptr<WorldSnapshotSlot> slot_ = std::make_shared<WorldSnapshotSlot>();
};

}  // namespace testing
}  // namespace karvo

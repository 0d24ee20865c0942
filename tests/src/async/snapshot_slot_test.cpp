/*
 * Checks SnapshotSlot, a holder of shared const snapshots. Coroutines awaiting current suspend
 * until the first publish, and then all of them resume with it. A ticket taken from ready before a
 * publish still completes afterwards. A snapshot already handed out keeps its value after a newer
 * one is published, and readers on another thread are not held up while publish releases the value
 * it replaced. The single-threaded cases drive coroutines with io_context::poll, which runs
 * whatever is ready and returns without blocking.
 */
#include "src/async/snapshot_slot.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <chrono>
#include <future>
#include <memory>
#include <thread>
#include <vector>

namespace karvo {
namespace {

namespace asio = boost::asio;

struct Snap {
    int revision = 0;
};

TEST(SnapshotSlot, FirstPublicationReleasesEveryWaiter) {
    asio::io_context io;
    SnapshotSlot<Snap> slot;
    std::vector<int> seen;
    for (int i = 0; i < 5; ++i) {
        asio::co_spawn(
            io,
            [&]() -> asio::awaitable<void> {
                auto snap = co_await slot.current();
                seen.push_back(snap->revision);
            },
            asio::detached);
    }
    // Nothing has been published yet, so all five coroutines stay suspended inside current and
    // seen remains empty.
    io.poll();
    EXPECT_TRUE(seen.empty());
    slot.publish(std::make_shared<const Snap>(Snap{1}));
    // The publish alone does not run the waiters; this second poll resumes all five, and each one
    // reads revision 1.
    io.poll();
    EXPECT_EQ(seen, std::vector<int>(5, 1));
}

TEST(SnapshotSlot, TicketTakenBeforeLookCatchesPublicationInBetween) {
    asio::io_context io;
    SnapshotSlot<Snap> slot;
    bool woke = false;
    // The ticket is taken before the publish, so the wait below completes even though the
    // publication happened before wait was called.
    NotifyTicket ticket = slot.ready().ticket();
    slot.publish(std::make_shared<const Snap>(Snap{1}));
    asio::co_spawn(
        io,
        [&]() -> asio::awaitable<void> {
            co_await ticket.wait();
            woke = true;
        },
        asio::detached);
    io.poll();
    EXPECT_TRUE(woke);
}

TEST(SnapshotSlot, HeldSnapshotStaysUnchangedAfterNewerPublication) {
    asio::io_context io;
    SnapshotSlot<Snap> slot;
    slot.publish(std::make_shared<const Snap>(Snap{1}));
    std::shared_ptr<const Snap> held;
    asio::co_spawn(
        io, [&]() -> asio::awaitable<void> { held = co_await slot.current(); }, asio::detached);
    io.poll();
    // held shares ownership of the first snapshot, so the newer publish changes what peek returns
    // but not what held points to.
    slot.publish(std::make_shared<const Snap>(Snap{2}));
    ASSERT_TRUE(held);
    EXPECT_EQ(held->revision, 1);
    EXPECT_EQ(slot.peek()->revision, 2);
}

// A value whose release asks another thread to read the slot it was published in, and records
// whether that read got through while the release ran.
struct ReadWhileReleased {
    // Points back at the slot that holds this value; the second publish breaks this cycle by
    // replacing the value.
    std::shared_ptr<SnapshotSlot<ReadWhileReleased>> slot;
    std::shared_ptr<std::atomic<bool>> read;
    ~ReadWhileReleased() {
        if (!slot) return;
        auto done = std::make_shared<std::promise<void>>();
        auto future = done->get_future();
        // The detached thread owns its own copies of slot and done, so it can outlive this
        // destructor if peek stays blocked.
        std::thread([slot = slot, done] {
            (void)slot->peek();
            done->set_value();
        }).detach();
        // Waits up to ten seconds for the other thread's peek to return; if readers were blocked
        // while the old value was being released, the wait times out and read is stored as false.
        read->store(future.wait_for(std::chrono::seconds(10)) == std::future_status::ready);
    }
};

TEST(SnapshotSlot, ReadersDoNotWaitWhileTheReplacedValueIsReleased) {
    auto slot = std::make_shared<SnapshotSlot<ReadWhileReleased>>();
    auto read = std::make_shared<std::atomic<bool>>(false);
    slot->publish(std::make_shared<const ReadWhileReleased>(slot, read));
    // Replacing the first value runs its destructor, which performs the cross-thread read; the new
    // value has a null slot, so its own release returns at once.
    slot->publish(std::make_shared<const ReadWhileReleased>());
    EXPECT_TRUE(read->load());
}

}  // namespace
}  // namespace karvo

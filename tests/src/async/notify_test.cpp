/*
 * Tests Notify, whose tickets are woken only by a notify_waiters that comes after the ticket was
 * taken. Copies of a Notify share their state. Also tests ReadySignal, a latch that once set
 * releases every awaiting and blocking waiter, whether it arrives before or after the set. A
 * threaded test checks the take-a-ticket, look, then wait pattern. Cancelling a pending wait gives
 * false.
 */
#include "src/async/notify.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <boost/asio/bind_cancellation_slot.hpp>
#include <boost/asio/cancellation_signal.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <mutex>
#include <thread>
#include <vector>

namespace asio = boost::asio;

namespace karvo {
namespace {

TEST(Notify, WakesOnlyTicketsTakenBeforeIt) {
    Notify notify;
    notify.notify_waiters();  // nobody waits: nothing is kept
    NotifyTicket before = notify.ticket();
    EXPECT_FALSE(before.notified());
    // The copy shares its state with notify, so notifying through it wakes a ticket taken from the
    // original.
    Notify copy = notify;
    copy.notify_waiters();
    // This ticket was taken after the notification, so that notification does not count for it.
    NotifyTicket after = notify.ticket();
    EXPECT_TRUE(before.notified());
    EXPECT_FALSE(after.notified());
    before.wait_blocking();  // returns at once
}

// The reader's pattern over a flag guarded by another lock: take a ticket, look, wait. Many
// readers, published from another thread at any moment: every reader is released.
TEST(Notify, TicketBeforeLookNeverMissesAPublication) {
    // One hundred rounds vary where the publication lands among the readers' steps.
    for (int round = 0; round < 100; ++round) {
        Notify notify;
        std::mutex slot_mutex;
        bool published = false;
        std::atomic<int> released = 0;
        asio::io_context ctx;
        for (int r = 0; r < 8; ++r) {
            asio::co_spawn(
                ctx,
                [&]() -> asio::awaitable<void> {
                    for (;;) {
                        // Taking the ticket before looking means a publication landing between the
                        // look and the wait still marks this ticket, so the wait returns at once.
                        NotifyTicket ticket = notify.ticket();
                        {
                            std::scoped_lock lock(slot_mutex);
                            if (published) break;
                        }
                        // true means notified. The loop then looks at the flag again.
                        EXPECT_TRUE(co_await ticket.wait());
                    }
                    ++released;
                },
                asio::detached);
        }
        std::vector<std::thread> runners;
        for (int i = 0; i < 3; ++i) runners.emplace_back([&ctx] { ctx.run(); });
        {
            std::scoped_lock lock(slot_mutex);
            published = true;
        }
        notify.notify_waiters();
        for (auto& t : runners) t.join();
        // Every reader must have broken out, which also lets the runner threads finish.
        ASSERT_EQ(released.load(), 8);
    }
}

TEST(Notify, CancelledWaitGivesFalse) {
    Notify notify;
    asio::io_context ctx;
    asio::cancellation_signal cancel;
    std::optional<bool> woke;
    NotifyTicket ticket = notify.ticket();
    asio::co_spawn(
        ctx, [&]() -> asio::awaitable<void> { woke = co_await ticket.wait(); },
        asio::bind_cancellation_slot(cancel.slot(), asio::detached));
    ctx.poll();
    cancel.emit(asio::cancellation_type::terminal);
    ctx.run();
    // false marks a wait ended by cancellation rather than by a notification.
    EXPECT_EQ(woke, false);
}

TEST(ReadySignal, ReleasesWaitersBeforeAndAfterItIsSet) {
    ReadySignal ready;
    asio::io_context ctx;
    int released = 0;
    auto waiter = [&]() -> asio::awaitable<void> {
        if (co_await ready.wait()) ++released;
    };
    asio::co_spawn(ctx, waiter(), asio::detached);
    asio::co_spawn(ctx, waiter(), asio::detached);
    // Both waiters are parked and have not been released before the set.
    ctx.poll();
    EXPECT_EQ(released, 0);
    EXPECT_FALSE(ready.is_set());
    // Each thread gets a copy of ready, and the set made through one copy releases the blocked
    // thread and the parked coroutines.
    std::thread blocked([ready] { ready.wait_blocking(); });
    std::thread setter([ready] { ready.set(); });
    setter.join();
    blocked.join();
    ready.set();  // a second setting changes nothing
    // A waiter that arrives after the set completes at once, bringing the count to 3.
    asio::co_spawn(ctx, waiter(), asio::detached);
    ctx.run();
    EXPECT_EQ(released, 3);
    EXPECT_TRUE(ready.is_set());
}

}  // namespace
}  // namespace karvo

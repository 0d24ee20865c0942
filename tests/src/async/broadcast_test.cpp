#include "src/async/broadcast.hpp"

#include <gtest/gtest.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/strand.hpp>
#include <atomic>
#include <thread>
#include <vector>

namespace asio = boost::asio;

namespace karvo {
namespace {

using Kind = BroadcastError::Kind;

BroadcastError lagged(std::uint64_t missed) {
    return BroadcastError{Kind::lagged, missed};
}
BroadcastError of(Kind kind) {
    return BroadcastError{kind};
}

// What one receiver saw: its messages must rise, and with its reported losses make up
// everything sent, before the close.
struct Tally {
    std::uint64_t received = 0;
    std::uint64_t missed = 0;
    int last = -1;
    bool ordered = true;
    bool closed = false;

    void take(const std::expected<int, BroadcastError>& got) {
        if (got) {
            ordered = ordered && *got > last;
            last = *got;
            ++received;
        } else if (got.error().kind == Kind::lagged) {
            missed += got.error().missed;
        } else {
            closed = got.error().kind == Kind::closed;
        }
    }
};

struct LagCase {
    std::size_t capacity;
    int sent;
    std::uint64_t missed;  // 0: no lag report
};

TEST(Broadcast, SlowReceiverLearnsTheExactLagThenGetsTheOldestKept) {
    const LagCase cases[] = {
        {4, 4, 0}, {4, 5, 1}, {4, 10, 6}, {64, 64, 0}, {64, 65, 1}, {64, 200, 136}, {1, 3, 2},
    };
    for (const LagCase& c : cases) {
        BroadcastSender<int> tx = make_broadcast<int>(c.capacity);
        BroadcastReceiver<int> rx = tx.subscribe();
        for (int i = 0; i < c.sent; ++i) tx.send(i);
        if (c.missed > 0) {
            EXPECT_EQ(rx.try_recv().error(), lagged(c.missed)) << c.capacity;
        }
        for (int i = static_cast<int>(c.missed); i < c.sent; ++i) {
            ASSERT_EQ(rx.try_recv().value(), i) << c.capacity << "/" << c.sent;
        }
        EXPECT_EQ(rx.try_recv().error(), of(Kind::empty));
    }
}

TEST(Broadcast, ReceiversStartAtTheTailAndSendsWithoutReceiversAreDropped) {
    BroadcastSender<int> tx = make_broadcast<int>(8);
    EXPECT_EQ(tx.send(1), 0u);
    BroadcastReceiver<int> early = tx.subscribe();
    EXPECT_EQ(tx.send(2), 1u);
    BroadcastReceiver<int> late = tx.subscribe();
    EXPECT_EQ(tx.send(3), 2u);
    EXPECT_EQ(early.try_recv().value(), 2);
    EXPECT_EQ(early.try_recv().value(), 3);
    EXPECT_EQ(late.try_recv().value(), 3);
    EXPECT_EQ(late.try_recv().error(), of(Kind::empty));
    late = BroadcastReceiver<int>();
    EXPECT_EQ(tx.receiver_count(), 1u);
}

TEST(Broadcast, ClosesWhenTheLastSenderGoesAfterTheLagAndTheRest) {
    BroadcastSender<int> tx = make_broadcast<int>(2);
    BroadcastReceiver<int> rx = tx.subscribe();
    BroadcastSender<int> copy = tx;
    for (int i = 0; i < 5; ++i) tx.send(i);
    tx = BroadcastSender<int>();
    EXPECT_EQ(rx.try_recv().error(), lagged(3));
    EXPECT_EQ(rx.try_recv().value(), 3);
    copy = BroadcastSender<int>();
    EXPECT_EQ(rx.recv_blocking().value(), 4);
    EXPECT_EQ(rx.recv_blocking().error(), of(Kind::closed));
}

// Receivers on io_context threads and on a plain thread, one sender thread: whatever the
// timing, each receiver sees an increasing run of messages whose count plus its reported
// losses is everything sent, and then the close.
TEST(Broadcast, EveryReceiverAccountsForEveryMessageUnderLoad) {
    constexpr int kSent = 20000;
    for (const std::size_t capacity : {std::size_t{4}, std::size_t{64}, std::size_t{kSent}}) {
        BroadcastSender<int> tx = make_broadcast<int>(capacity);
        std::vector<Tally> tallies(4);
        asio::io_context ctx;
        for (int r = 0; r < 3; ++r) {
            asio::co_spawn(
                ctx,
                [&tally = tallies[r], rx = tx.subscribe()]() mutable -> asio::awaitable<void> {
                    while (!tally.closed) tally.take(co_await rx.recv());
                },
                asio::detached);
        }
        std::thread blocking([&tally = tallies[3], rx = tx.subscribe()]() mutable {
            while (!tally.closed) tally.take(rx.recv_blocking());
        });
        std::vector<std::thread> runners;
        for (int i = 0; i < 2; ++i) runners.emplace_back([&ctx] { ctx.run(); });
        std::thread sender([tx = std::move(tx)]() mutable {
            for (int i = 0; i < kSent; ++i) tx.send(i);
        });
        sender.join();
        blocking.join();
        for (auto& t : runners) t.join();
        for (const Tally& t : tallies) {
            EXPECT_TRUE(t.closed);
            EXPECT_TRUE(t.ordered);
            EXPECT_EQ(t.received + t.missed, std::uint64_t{kSent}) << capacity;
            if (capacity == kSent) {
                EXPECT_EQ(t.missed, 0u);
            }
        }
    }
}

// Many receivers, each on its own strand as connections are, parked on a context that several
// threads run, so one send wakes a crowd at once. In lockstep every send finds them all
// parked and each must get every message; sent freely past a small capacity each must get an
// ordered run plus its exact losses. Either way all of them then see the close.
TEST(Broadcast, ACrowdOfParkedReceiversOnSeveralThreadsAccountsForEveryMessage) {
    struct Case {
        int receivers;
        std::size_t capacity;
        int sent;
        bool lockstep;  // the next send waits until every receiver took the last one
    };
    const Case cases[] = {
        {200, 64, 300, true},
        {200, 8, 3000, false},
        {2, 4, 3000, false},
    };
    for (const Case& c : cases) {
        BroadcastSender<int> tx = make_broadcast<int>(c.capacity);
        std::vector<Tally> tallies(static_cast<std::size_t>(c.receivers));
        std::atomic<int> taken{0};
        asio::io_context ctx;
        for (Tally& tally : tallies) {
            asio::co_spawn(
                asio::make_strand(ctx),
                [&tally, &taken, rx = tx.subscribe()]() mutable -> asio::awaitable<void> {
                    while (!tally.closed) {
                        tally.take(co_await rx.recv());
                        taken.fetch_add(1);
                    }
                },
                asio::detached);
        }
        std::vector<std::thread> runners;
        for (int i = 0; i < 4; ++i) runners.emplace_back([&ctx] { ctx.run(); });
        std::thread sender([&c, &taken, tx = std::move(tx)]() mutable {
            for (int i = 0; i < c.sent; ++i) {
                tx.send(i);
                while (c.lockstep && taken.load() < (i + 1) * c.receivers) {
                    std::this_thread::yield();
                }
            }
        });
        sender.join();
        for (auto& t : runners) t.join();
        for (const Tally& t : tallies) {
            EXPECT_TRUE(t.closed) << c.receivers << "/" << c.sent;
            EXPECT_TRUE(t.ordered) << c.receivers << "/" << c.sent;
            EXPECT_EQ(t.received + t.missed, static_cast<std::uint64_t>(c.sent)) << c.receivers;
            if (c.lockstep) {
                EXPECT_EQ(t.missed, 0u);
            }
        }
    }
}

}  // namespace
}  // namespace karvo

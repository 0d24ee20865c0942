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

// One receive takes everything there is, in the order single receives would give it; a burst
// sent at once lands as the same messages sent one by one, past the capacity too.
TEST(Broadcast, ReceiveAllTakesTheLagEveryKeptMessageAndTheClose) {
    using Got = std::expected<int, BroadcastError>;
    struct Case {
        std::size_t capacity;
        int sent;
        bool burst;  // sent with one send_all rather than one send each
        bool close;
        std::vector<Got> expected;
    };
    const std::vector<Case> cases = {
        {4, 0, false, false, {}},
        {4, 0, false, true, {std::unexpected(of(Kind::closed))}},
        {4, 3, false, false, {0, 1, 2}},
        {4, 3, true, false, {0, 1, 2}},
        {4, 6, false, true, {std::unexpected(lagged(2)), 2, 3, 4, 5, std::unexpected(of(Kind::closed))}},
        {4, 6, true, false, {std::unexpected(lagged(2)), 2, 3, 4, 5}},
        {2, 9, true, true, {std::unexpected(lagged(7)), 7, 8, std::unexpected(of(Kind::closed))}},
    };
    for (const Case& c : cases) {
        auto tx = std::make_optional(make_broadcast<int>(c.capacity));
        BroadcastReceiver<int> rx = tx->subscribe();
        std::vector<int> values;
        for (int i = 0; i < c.sent; ++i) values.push_back(i);
        if (c.burst) {
            EXPECT_EQ(tx->send_all(values), 1u);
        } else {
            for (int v : values) tx->send(v);
        }
        if (c.close) tx.reset();
        std::vector<Got> got;
        rx.try_recv_all(got);
        EXPECT_EQ(got, c.expected) << c.capacity << "/" << c.sent << "/" << c.burst;
        // Everything was taken: only the close stays to be seen.
        got.clear();
        rx.try_recv_all(got);
        EXPECT_EQ(got, c.close ? std::vector<Got>{std::unexpected(of(Kind::closed))}
                               : std::vector<Got>{});
    }
}

// A receiver parked on another thread wakes to whole bursts, never to a part of one.
TEST(Broadcast, AParkedReceiverWakesToWholeBursts) {
    constexpr int kBursts = 200;
    BroadcastSender<int> tx = make_broadcast<int>(3 * kBursts);
    asio::io_context ctx;
    std::vector<std::vector<int>> wakes;
    asio::co_spawn(
        ctx,
        [&wakes, rx = tx.subscribe()]() mutable -> asio::awaitable<void> {
            for (;;) {
                std::vector<std::expected<int, BroadcastError>> got;
                rx.try_recv_all(got);
                std::vector<int>& values = wakes.emplace_back();
                for (const auto& one : got) {
                    if (!one) co_return;  // the close (no lag at this capacity)
                    values.push_back(*one);
                }
                co_await rx.async_wait(co_await asio::this_coro::executor, asio::use_awaitable);
            }
        },
        asio::detached);
    std::thread runner([&ctx] { ctx.run(); });
    for (int b = 0; b < kBursts; ++b) tx.send_all({3 * b, 3 * b + 1, 3 * b + 2});
    tx = BroadcastSender<int>();
    runner.join();
    std::vector<int> all;
    for (const std::vector<int>& values : wakes) {
        EXPECT_EQ(values.size() % 3, 0u);
        all.insert(all.end(), values.begin(), values.end());
    }
    ASSERT_EQ(all.size(), std::size_t{3 * kBursts});
    for (int i = 0; i < 3 * kBursts; ++i) EXPECT_EQ(all[i], i);
}

}  // namespace
}  // namespace karvo

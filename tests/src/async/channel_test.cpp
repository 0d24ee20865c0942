/*
 * Tests the channel that make_channel returns. try_recv tells empty from closed and gives queued
 * messages before closed. The channel closes only when every sender copy is gone, and sends fail
 * once the receiver is dropped. Blocking, awaiting, cancelled and timer-raced receives each must
 * neither lose, repeat nor reorder any producer's messages. Helpers tag each message with its
 * producer and sequence number, start producer threads and check per-producer order afterwards.
 */
#include "src/async/channel.hpp"

#include <gtest/gtest.h>

#include <boost/asio/bind_cancellation_slot.hpp>
#include <boost/asio/cancellation_signal.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/deferred.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/experimental/parallel_group.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/strand.hpp>
#include <chrono>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "src/async/interval.hpp"
#include "src/async/oneshot.hpp"

namespace asio = boost::asio;

namespace karvo {
namespace {

// Producers interleave, so order is checked per producer: seq counts up from 0 within one producer
// only.
struct Tagged {
    int producer = 0;
    int seq = 0;
};

// Checks that every producer's messages arrived once each, in the order sent.
void expect_complete_in_order(const std::vector<Tagged>& got, int producers, int per_producer) {
    // next[p] is the seq expected next from producer p. After {1,0}, {0,0}, {1,1} it is {1,2}, and
    // ASSERT stops at the first gap or repeat.
    std::vector<int> next(producers, 0);
    for (const Tagged& m : got) {
        ASSERT_EQ(m.seq, next[m.producer]) << "producer " << m.producer;
        ++next[m.producer];
    }
    // Afterwards each counter must equal per_producer, which catches messages lost at the tail.
    for (int p = 0; p < producers; ++p) EXPECT_EQ(next[p], per_producer) << "producer " << p;
}

// Each producer thread sends its numbered messages, then drops its sender copy.
std::vector<std::thread> start_producers(ChannelSender<Tagged> tx, int producers,
                                         int per_producer) {
    std::vector<std::thread> threads;
    for (int p = 0; p < producers; ++p) {
        threads.emplace_back([tx, p, per_producer]() mutable {
            for (int i = 0; i < per_producer; ++i) EXPECT_TRUE(tx.send(Tagged{p, i}));
            // Releasing the copy right after the last send lets the channel close as soon as the
            // last producer finishes, without waiting for the thread to end.
            tx = ChannelSender<Tagged>();
        });
    }
    // The by-value tx parameter is destroyed on return, leaving the threads' copies as the only
    // senders.
    return threads;
}

TEST(Channel, TryRecvTellsEmptyFromClosedAndDrainsFirst) {
    auto [tx, rx] = make_channel<int>();
    EXPECT_EQ(rx.try_recv().error(), TryRecvError::empty);
    tx.send(1);
    ChannelSender<int> copy = tx;
    // copy still holds the channel open, so the receive below gives 1 and then empty, not closed.
    tx = ChannelSender<int>();
    EXPECT_EQ(rx.try_recv().value(), 1);  // one sender copy left: still open
    EXPECT_EQ(rx.try_recv().error(), TryRecvError::empty);
    copy.send(2);
    copy = ChannelSender<int>();  // the last sender: closed once drained
    EXPECT_EQ(rx.try_recv().value(), 2);
    EXPECT_EQ(rx.try_recv().error(), TryRecvError::closed);
    // Once closed and drained, recv_blocking gives nullopt instead of blocking.
    EXPECT_EQ(rx.recv_blocking(), std::nullopt);
}

TEST(Channel, SendFailsOnceTheReceiverIsGoneAndQueuedRepliesStop) {
    auto [tx, rx] = make_channel<OneshotSender<int>>();
    auto [reply_tx, reply_rx] = make_oneshot<int>();
    EXPECT_FALSE(tx.is_closed());
    EXPECT_TRUE(tx.send(std::move(reply_tx)));
    rx = ChannelReceiver<OneshotSender<int>>();  // drops the queued reply sender unanswered
    // Dropping the receiver marks the channel closed for every sender, and later sends return
    // false.
    EXPECT_TRUE(tx.is_closed());
    EXPECT_FALSE(tx.send(OneshotSender<int>()));
    EXPECT_EQ(reply_rx.try_recv().error(), TryRecvError::closed);
    EXPECT_FALSE(ChannelSender<int>().send(1));  // an empty sender never delivers
}

TEST(Channel, BlockingReceiverGetsEveryMessageInOrderThenClose) {
    constexpr int kProducers = 4;
    constexpr int kEach = 5000;
    auto [tx, rx] = make_channel<Tagged>();
    // tx is moved in, so the receive loop ends only when the last producer copy drops.
    std::vector<std::thread> producers = start_producers(std::move(tx), kProducers, kEach);
    std::vector<Tagged> got;
    while (std::optional<Tagged> m = rx.recv_blocking()) got.push_back(*m);
    for (auto& t : producers) t.join();
    expect_complete_in_order(got, kProducers, kEach);
}

TEST(Channel, AwaitingReceiverSeesCloseWhenTheLastSenderDrops) {
    // Two hundred rounds vary the timing of the last send, the last drop and the receiver's
    // parking.
    for (int round = 0; round < 200; ++round) {
        asio::io_context ctx;
        auto [tx, rx] = make_channel<std::string>();
        std::promise<void> first_seen;
        std::vector<std::string> got;
        bool ended = false;
        asio::co_spawn(
            ctx,
            [&]() -> asio::awaitable<void> {
                while (std::optional<std::string> m = co_await rx.recv()) {
                    got.push_back(*m);
                    if (got.size() == 1) first_seen.set_value();
                }
                ended = true;
            },
            asio::detached);
        std::thread runner([&ctx] { ctx.run(); });
        tx.send("a");
        first_seen.get_future().wait();  // the receiver now waits, or is about to
        // Moving tx into last makes last the only sender. "b" must arrive before the close that
        // dropping last causes.
        ChannelSender<std::string> last = std::move(tx);
        last.send("b");
        last = ChannelSender<std::string>();
        runner.join();
        // ended being true shows recv returned nullopt, so the close reached the parked receiver.
        ASSERT_TRUE(ended);
        ASSERT_EQ(got, (std::vector<std::string>{"a", "b"}));
    }
}

TEST(Channel, CancelledAwaitLosesNothing) {
    asio::io_context ctx;
    auto [tx, rx] = make_channel<int>();
    asio::cancellation_signal cancel;
    std::optional<std::optional<int>> result;
    asio::co_spawn(
        ctx, [&]() -> asio::awaitable<void> { result = co_await rx.recv(); },
        asio::bind_cancellation_slot(cancel.slot(), asio::detached));
    ctx.poll();  // the receiver is parked now
    ASSERT_FALSE(result.has_value());
    // A terminal cancellation makes the parked recv finish with nullopt, which the expectation
    // below checks.
    cancel.emit(asio::cancellation_type::terminal);
    ctx.run();
    ASSERT_TRUE(result.has_value());
    EXPECT_EQ(*result, std::nullopt);
    // A value sent after the cancelled await stays queued for the next try_recv, so the cancelled
    // await consumed nothing.
    tx.send(7);
    EXPECT_EQ(rx.try_recv().value(), 7);
}

// The world actor's shape: wait for a message or a timer tick, whichever comes first, then
// handle what is ready. Losing the race to the timer must never lose or repeat a message.
// The operations of a parallel group complete and cancel each other through Asio's
// cancellation slots, which are not thread-safe: the coroutine runs on a strand.
TEST(Channel, RacingTheReceiverAgainstAnIntervalLosesNoMessage) {
    constexpr int kProducers = 3;
    constexpr int kEach = 3000;
    asio::io_context ctx;
    auto [tx, rx] = make_channel<Tagged>();
    std::vector<Tagged> got;
    int ticks = 0;
    asio::co_spawn(
        asio::make_strand(ctx),
        [&]() -> asio::awaitable<void> {
            const auto ex = co_await asio::this_coro::executor;
            // A 20 microsecond period makes the timer win the race often, which exercises the
            // losing path.
            Interval interval(ex, std::chrono::microseconds(20), FirstTick::at_once);
            for (;;) {
                // wait_for_one finishes when the first operation completes and cancels the other.
                // async_wait only reports readiness and never takes a message, so losing the race
                // leaves the message queued.
                auto [order, wait_ec, tick_ec] =
                    co_await asio::experimental::make_parallel_group(
                        rx.async_wait(ex, asio::deferred), interval.async_tick(asio::deferred))
                        .async_wait(asio::experimental::wait_for_one(), asio::use_awaitable);
                // A clear tick_ec means the tick completed. When the wait won, the tick was
                // cancelled and is not counted.
                if (!tick_ec) ++ticks;
                // The wait lost to the tick, so nothing is taken. The next wait finishes at once
                // if a message is already queued.
                if (wait_ec) continue;
                std::expected<Tagged, TryRecvError> m = rx.try_recv();
                // Stop only on closed, which try_recv reports after the queue is drained.
                if (!m && m.error() == TryRecvError::closed) break;
                if (m) got.push_back(*m);
            }
        },
        asio::detached);
    std::vector<std::thread> runners;
    // Three threads run the context while the strand keeps the coroutine's cancellation slots on
    // one thread at a time.
    for (int i = 0; i < 3; ++i) runners.emplace_back([&ctx] { ctx.run(); });
    std::vector<std::thread> producers = start_producers(std::move(tx), kProducers, kEach);
    for (auto& t : producers) t.join();
    for (auto& t : runners) t.join();
    expect_complete_in_order(got, kProducers, kEach);
}

}  // namespace
}  // namespace karvo

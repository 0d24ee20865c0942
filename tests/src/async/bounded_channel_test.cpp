/*
 * Tests a bounded channel whose receiver owns the queue and hands out senders. Offers past the
 * capacity report full instead of waiting, and offers after the receiver is destroyed report
 * closed. A receiver waiting on a strand wakes for offers made on other threads. A coroutine
 * parked in wait is freed along with its io_context.
 */
#include "src/async/bounded_channel.hpp"

#include <gtest/gtest.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/strand.hpp>
#include <memory>
#include <thread>
#include <vector>

namespace asio = boost::asio;

namespace karvo {
namespace {

TEST(BoundedChannel, DropsWhenFullAndClosesWithItsReceiver) {
    asio::io_context io;
    BoundedSender<int> sender;
    {
        // Capacity 2, so the third offer finds both slots taken and is refused rather than queued.
        BoundedReceiver<int> receiver(io.get_executor(), 2);
        sender = receiver.sender();
        EXPECT_EQ(sender.offer(1), OfferResult::queued);
        EXPECT_EQ(sender.offer(2), OfferResult::queued);
        EXPECT_EQ(sender.offer(3), OfferResult::full);
        EXPECT_EQ(receiver.try_recv(), 1);
        // Taking 1 freed one slot, so 4 now queues behind 2 and the order stays first in, first
        // out.
        EXPECT_EQ(sender.offer(4), OfferResult::queued);
        EXPECT_EQ(receiver.try_recv(), 2);
        EXPECT_EQ(receiver.try_recv(), 4);
        EXPECT_EQ(receiver.try_recv(), std::nullopt);
    }
    // The receiver was destroyed at the end of the scope, so the sender kept outside it now sees
    // closed.
    EXPECT_EQ(sender.offer(5), OfferResult::closed);
    io.run();  // the posted wake-ups find the receiver gone
}

TEST(BoundedChannel, AWaitingReceiverWakesForOffersFromOtherThreads) {
    asio::io_context io;
    auto strand = asio::make_strand(io);
    // The capacity of 1000 is above the 300 offers, so no offer comes back full and the coroutine
    // can reach exactly 300 values.
    auto receiver = std::make_shared<BoundedReceiver<int>>(strand, 1000);
    std::vector<int> got;
    asio::co_spawn(
        strand,
        [&]() -> asio::awaitable<void> {
            // Try first and wait only when empty, so a wake-up that finds nothing just loops back
            // to another try.
            while (got.size() < 300) {
                if (auto value = receiver->try_recv()) {
                    got.push_back(*value);
                } else {
                    co_await receiver->wait();
                }
            }
        },
        asio::detached);
    std::vector<std::thread> producers;
    for (int p = 0; p < 3; ++p) {
        // Each producer gets its own sender copy, and p * 100 + i keeps values distinct across
        // threads, for example p 2 and i 5 give 205.
        producers.emplace_back([sender = receiver->sender(), p] {
            for (int i = 0; i < 100; ++i) sender.offer(p * 100 + i);
        });
    }
    std::thread runner([&] { io.run(); });
    for (auto& t : producers) t.join();
    runner.join();
    EXPECT_EQ(got.size(), 300u);
}

TEST(BoundedChannel, AWaitIsNotLeftBehindWhenTheContextGoes) {
    // The waiting coroutine belongs to the context: destroying it frees everything (the leak
    // checker of the sanitizer build watches this).
    auto io = std::make_unique<asio::io_context>();
    auto receiver = std::make_shared<BoundedReceiver<int>>(io->get_executor(), 4);
    asio::co_spawn(
        *io, [receiver]() -> asio::awaitable<void> { co_await receiver->wait(); }, asio::detached);
    // Runs the coroutine only until it suspends in wait, so the context is destroyed with the wait
    // still pending.
    io->run_one();
    receiver.reset();
    io.reset();
}

}  // namespace
}  // namespace karvo

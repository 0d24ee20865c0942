/*
 * Checks a one-shot channel made by make_oneshot, whose sender answers at most once and whose
 * receiver gets that answer or learns the sender is gone. The requester is driven three ways:
 * awaiting recv in an io_context coroutine, polling try_recv, and blocking in recv_blocking while
 * another thread answers. The sender ends in one of two ways: it sends and is then replaced by a
 * default-constructed sender, or it is replaced or destroyed without sending. Replacing the
 * receiver likewise closes the channel for the sender.
 */
#include "src/async/oneshot.hpp"

#include <gtest/gtest.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <future>
#include <memory>
#include <string>
#include <thread>

namespace asio = boost::asio;

namespace karvo {
namespace {

// How the answering side finishes: answer sends and then drops the sender, drop only drops it, so
// the receiver should see std::nullopt.
enum class SenderEnd { answer, drop };

struct AwaitCase {
    const char* name;
    SenderEnd end;
    // When true, the sender ends before the coroutine is spawned, so recv finds the outcome
    // already settled; when false, it ends while ctx runs on the runner thread.
    bool end_before_wait;
    std::optional<std::string> expected;
};

// The requester awaits on an io_context thread; the answering side ends from another thread,
// either before the requester waits or (most likely) while it waits.
TEST(Oneshot, AwaitingRequesterGetsTheAnswerOrLearnsTheSenderStopped) {
    const AwaitCase cases[] = {
        {"answered while waiting", SenderEnd::answer, false, "done"},
        {"answered before waiting", SenderEnd::answer, true, "done"},
        {"dropped while waiting", SenderEnd::drop, false, std::nullopt},
        {"dropped before waiting", SenderEnd::drop, true, std::nullopt},
    };
    for (const AwaitCase& c : cases) {
        // Fifty rounds per case give the race between waiting and ending many chances to fall both
        // ways; each round starts with a fresh context and channel.
        for (int round = 0; round < 50; ++round) {
            asio::io_context ctx;
            auto [tx, rx] = make_oneshot<std::string>();
            // The init-capture binds the structured binding by reference; assigning a default
            // sender over tx is what drops the answering end, with or without a send first.
            auto end_sender = [&tx = tx, &c] {
                if (c.end == SenderEnd::answer) {
                    EXPECT_TRUE(tx.send("done"));
                }
                tx = OneshotSender<std::string>();
            };
            if (c.end_before_wait) end_sender();
            // The outer optional tells whether the coroutine finished at all; the inner one is
            // recv's result.
            std::optional<std::optional<std::string>> got;
            asio::co_spawn(
                ctx, [&rx = rx, &got]() -> asio::awaitable<void> { got = co_await rx.recv(); },
                asio::detached);
            std::thread runner([&ctx] { ctx.run(); });
            if (!c.end_before_wait) end_sender();
            runner.join();
            // An empty got means the coroutine had not completed when ctx ran out of work.
            ASSERT_TRUE(got.has_value()) << c.name;
            ASSERT_EQ(*got, c.expected) << c.name;
        }
    }
}

TEST(Oneshot, AnswersOnceAndNotToARequesterThatLeft) {
    auto [tx, rx] = make_oneshot<int>();
    // Before any send, try_recv reports empty rather than closed.
    EXPECT_EQ(rx.try_recv().error(), TryRecvError::empty);
    EXPECT_TRUE(tx.send(1));
    EXPECT_FALSE(tx.send(2));  // a second answer is refused
    EXPECT_EQ(rx.try_recv().value(), 1);
    // Once the single answer has been taken, the channel reports closed, so a value is handed out
    // only once.
    EXPECT_EQ(rx.try_recv().error(), TryRecvError::closed);

    auto [late_tx, late_rx] = make_oneshot<std::shared_ptr<int>>();
    EXPECT_FALSE(late_tx.is_closed());
    // Replacing the receiver with a default one drops the requester side, which the sender sees
    // through is_closed.
    late_rx = OneshotReceiver<std::shared_ptr<int>>();
    EXPECT_TRUE(late_tx.is_closed());
    auto answer = std::make_shared<int>(3);
    EXPECT_FALSE(late_tx.send(answer));
    EXPECT_EQ(answer.use_count(), 1);  // the answer was not kept anywhere
}

TEST(Oneshot, BlockingReceiveAcrossThreads) {
    for (const SenderEnd end : {SenderEnd::answer, SenderEnd::drop}) {
        auto [tx, rx] = make_oneshot<int>();
        // The sender is moved into the thread, so it is destroyed there when the lambda ends; that
        // destruction is how the drop case closes the channel without a send.
        std::thread answerer([tx = std::move(tx), end]() mutable {
            if (end == SenderEnd::answer) tx.send(42);
        });
        // Blocks the main thread until the answerer either sends 42 or destroys its sender, which
        // yields std::nullopt.
        const std::optional<int> got = rx.recv_blocking();
        answerer.join();
        EXPECT_EQ(got, end == SenderEnd::answer ? std::optional<int>(42) : std::nullopt);
    }
}

}  // namespace
}  // namespace karvo

/*
 * Tests BlockingPool, which runs blocking functions on its own threads while a coroutine co_awaits
 * the result. The caller's io thread stays free and resumes the coroutine, no more jobs run at
 * once than the pool has threads, and a throwing job comes back as an error holding the exception
 * message.
 */
#include "src/async/blocking_pool.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/use_future.hpp>
#include <future>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace karvo {
namespace {

namespace asio = boost::asio;

// The one I/O thread stays free while a job blocks: a handler posted to it meanwhile runs, and
// is what lets the job finish. The caller resumes on its own thread.
TEST(BlockingPool, AJobThatBlocksLeavesTheCallersThreadFree) {
    BlockingPool pool(1);
    asio::io_context io;
    std::promise<void> gate;
    std::shared_future<void> opened = gate.get_future().share();
    std::thread::id job_thread;
    std::thread::id resumed_on;
    auto done = asio::co_spawn(
        io,
        [&]() -> asio::awaitable<std::string> {
            // The job waits on a gate that only a handler on io can open. If the job ran on the io
            // thread, it would never finish.
            auto answer = co_await pool.run([&] {
                job_thread = std::this_thread::get_id();
                opened.wait();
                return std::string("inflated");
            });
            resumed_on = std::this_thread::get_id();
            co_return answer.value();
        },
        asio::use_future);
    // This is posted after co_spawn and runs on io while the job is blocked.
    asio::post(io, [&] { gate.set_value(); });
    io.run();
    EXPECT_EQ(done.get(), "inflated");
    EXPECT_NE(job_thread, std::this_thread::get_id());
    EXPECT_EQ(resumed_on, std::this_thread::get_id());
}

TEST(BlockingPool, RunsAtMostItsThreadsAtOnceAndReportsAThrowingJob) {
    BlockingPool pool(2);
    asio::io_context io;
    std::atomic<int> running = 0;
    std::atomic<int> most = 0;
    std::vector<std::future<int>> results;
    for (int i = 0; i < 6; ++i) {
        results.push_back(asio::co_spawn(
            io,
            [&, i]() -> asio::awaitable<int> {
                // Each job counts itself as running and raises most to the highest count seen. The
                // yield lengthens the overlap between jobs.
                auto answer = co_await pool.run([&, i] {
                    const int now = ++running;
                    int seen = most.load();
                    // On failure compare_exchange_weak reloads seen, and the loop stops once most
                    // is at least now.
                    while (now > seen && !most.compare_exchange_weak(seen, now)) {
                    }
                    std::this_thread::yield();
                    --running;
                    return i;
                });
                // value_or(-1) turns an error into -1, so any failed job would show up as a
                // mismatch.
                co_return answer.value_or(-1);
            },
            asio::use_future));
    }
    auto thrown = asio::co_spawn(
        io,
        [&]() -> asio::awaitable<std::string> {
            // The exception's message "broken" becomes answer.error().
            auto answer = co_await pool.run([]() -> int { throw std::runtime_error("broken"); });
            co_return answer ? std::string("ran") : answer.error();
        },
        asio::use_future);
    io.run();
    for (int i = 0; i < 6; ++i) EXPECT_EQ(results[i].get(), i);
    // With two threads the peak can never exceed two.
    EXPECT_LE(most.load(), 2);
    EXPECT_EQ(thrown.get(), "broken");
}

}  // namespace
}  // namespace karvo

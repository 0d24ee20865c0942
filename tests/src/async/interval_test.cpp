/*
 * Tests the Interval timer. The first deadline is either the construction time or one period
 * later. Each completed tick moves the deadline on by exactly one period, counted from the first
 * deadline, however late the tick was taken. Cancelling a pending tick makes it give false and
 * leaves the deadline unchanged.
 */
#include "src/async/interval.hpp"

#include <gtest/gtest.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <thread>
#include <vector>

namespace asio = boost::asio;

namespace karvo {
namespace {

using Clock = Interval::Clock;

// Each deadline is the first one plus whole periods, however late the ticks were taken.
TEST(Interval, DeadlinesAdvanceByWholePeriodsFromTheFirst) {
    for (const FirstTick first : {FirstTick::at_once, FirstTick::after_period}) {
        asio::io_context ctx;
        const auto period = std::chrono::milliseconds(2);
        const Clock::time_point before = Clock::now();
        Interval interval(ctx.get_executor(), period, first);
        const Clock::time_point after = Clock::now();
        const Clock::time_point d0 = interval.deadline();
        if (first == FirstTick::at_once) {
            // before and after bracket the clock reading the constructor must have taken.
            EXPECT_TRUE(d0 >= before && d0 <= after);
        } else {
            EXPECT_TRUE(d0 >= before + period && d0 <= after + period);
        }
        std::vector<Clock::time_point> seen;
        asio::co_spawn(
            ctx,
            [&]() -> asio::awaitable<void> {
                for (int i = 0; i < 5; ++i) {
                    const Clock::time_point due = interval.deadline();
                    EXPECT_TRUE(co_await interval.tick());
                    EXPECT_GE(Clock::now(), due);
                    seen.push_back(interval.deadline());
                    // Sleeping three periods puts the loop behind, so the following ticks complete
                    // at once yet must still land on the grid.
                    if (i == 1) std::this_thread::sleep_for(period * 3);  // fall behind
                }
            },
            asio::detached);
        ctx.run();
        ASSERT_EQ(seen.size(), 5u);
        // With a 2 ms period, seen must be d0 plus 2, 4, 6, 8 and 10 ms, with no drift from the
        // sleep.
        for (std::size_t i = 0; i < seen.size(); ++i) EXPECT_EQ(seen[i], d0 + period * (i + 1));
    }
}

TEST(Interval, CancelledTickKeepsTheDeadline) {
    asio::io_context ctx;
    // A one-hour period makes sure the tick cannot complete on its own before the cancel.
    Interval interval(ctx.get_executor(), std::chrono::hours(1), FirstTick::after_period);
    const Clock::time_point d0 = interval.deadline();
    std::optional<bool> ticked;
    asio::co_spawn(
        ctx, [&]() -> asio::awaitable<void> { ticked = co_await interval.tick(); }, asio::detached);
    // poll runs the coroutine until it parks in tick.
    ctx.poll();
    interval.cancel();
    ctx.run();
    EXPECT_EQ(ticked, false);
    EXPECT_EQ(interval.deadline(), d0);
}

}  // namespace
}  // namespace karvo

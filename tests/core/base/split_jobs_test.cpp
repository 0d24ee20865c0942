/*
 * Checks run_ahead_in_windows, which makes each index ahead of time into a slot on the threads of
 * testing::on_threads and then applies each index from its slot. The test records which index each
 * slot was last made for, and checks three things: apply sees that same index, apply runs in index
 * order, and each index is made exactly once.
 */
#include "core/base/split_jobs.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <vector>

#include "tests/core/threaded_jobs.hpp"

namespace karvo::core {
namespace {

TEST(RunAheadInWindows, EachIndexIsMadeAheadInItsWindowThenAppliedInOrder) {
    // The counts cover no work, fewer than one window, exactly one window, and two full windows
    // plus a remainder.
    for (const std::size_t count :
         {std::size_t{0}, std::size_t{3}, kAheadWindow, 2 * kAheadWindow + 5}) {
        SCOPED_TRACE(count);
        // What each slot holds was made for the index applied from it.
        std::vector<std::size_t> made(std::min(count, kAheadWindow));
        // Atomic counters, because the making callback runs on several threads.
        std::vector<std::atomic<int>> ahead(count);
        std::vector<std::size_t> applied;
        run_ahead_in_windows(
            testing::on_threads, count,
            [&](std::size_t i, std::size_t slot) {
                made[slot] = i;
                ++ahead[i];
            },
            [&](std::size_t i, std::size_t slot) {
                EXPECT_EQ(made[slot], i);
                applied.push_back(i);
            });
        ASSERT_EQ(applied.size(), count);
        for (std::size_t i = 0; i < count; ++i) {
            EXPECT_EQ(applied[i], i);
            // Each index is made exactly once, not retried or skipped.
            EXPECT_EQ(ahead[i].load(), 1);
        }
    }
}

}  // namespace
}  // namespace karvo::core

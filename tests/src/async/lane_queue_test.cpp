/*
 * Tests LaneQueue, a queue with two lanes. pop takes every first-lane item before any second-lane
 * item. A keyed item whose key already waits in the same lane replaces that item in its place.
 * Only the second lane has a bound, and it drops new items when full.
 */
#include "src/async/lane_queue.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace karvo {
namespace {

// Pops until pop gives an empty optional, returning the items in the order they were taken.
std::vector<int> drain(LaneQueue<int>& queue) {
    std::vector<int> out;
    while (auto value = queue.pop()) out.push_back(*value);
    return out;
}

TEST(LaneQueue, TheFirstLaneIsAlwaysTakenFirst) {
    LaneQueue<int> queue(8);
    queue.push({Lane::second, std::nullopt, 1});
    queue.push({Lane::second, std::nullopt, 2});
    queue.push({Lane::first, std::nullopt, 10});
    EXPECT_EQ(queue.pop(), 10);
    EXPECT_EQ(queue.pop(), 1);
    queue.push({Lane::second, std::nullopt, 3});
    queue.push({Lane::first, std::nullopt, 11});
    queue.push({Lane::first, std::nullopt, 12});
    // After 10 and 1 were taken, the first lane holds 11 and 12 and the second holds 2 and 3.
    EXPECT_EQ(drain(queue), (std::vector<int>{11, 12, 2, 3}));
    EXPECT_TRUE(queue.empty());
}

TEST(LaneQueue, ANewerItemOfAWaitingKeyTakesItsPlace) {
    LaneQueue<int> queue(8);
    EXPECT_EQ(queue.push({Lane::second, "a", 1}), PushResult::queued);
    EXPECT_EQ(queue.push({Lane::second, "b", 2}), PushResult::queued);
    EXPECT_EQ(queue.push({Lane::second, std::nullopt, 3}), PushResult::queued);
    // The replacement keeps the old position of "a", still ahead of "b" and the keyless 3.
    EXPECT_EQ(queue.push({Lane::second, "a", 4}), PushResult::replaced);
    // The same key in the other lane is another item.
    EXPECT_EQ(queue.push({Lane::first, "a", 5}), PushResult::queued);
    EXPECT_EQ(queue.push({Lane::first, "a", 6}), PushResult::replaced);
    EXPECT_EQ(queue.size(Lane::second), 3u);
    EXPECT_EQ(queue.pop(), 6);
    EXPECT_EQ(queue.pop(), 4);
    // Once taken, a key queues anew, behind what waits.
    EXPECT_EQ(queue.push({Lane::second, "a", 7}), PushResult::queued);
    EXPECT_EQ(queue.push({Lane::second, "b", 8}), PushResult::replaced);
    // The second lane held b=2 and then 3. 7 joined at the back, and 8 replaced 2 at the front.
    EXPECT_EQ(drain(queue), (std::vector<int>{8, 3, 7}));
}

TEST(LaneQueue, TheSecondLaneHoldsItsBoundAndStillTakesNewerVersions) {
    LaneQueue<int> queue(3);
    for (int i = 0; i < 5; ++i) queue.push({Lane::second, std::to_string(i), i});
    EXPECT_EQ(queue.size(Lane::second), 3u);
    // Keys "3" and "4" arrived with three items already waiting and were dropped.
    EXPECT_EQ(queue.dropped(), 2u);
    // Replacing does not grow the lane, so it succeeds even at the bound.
    EXPECT_EQ(queue.push({Lane::second, "1", 41}), PushResult::replaced);
    EXPECT_EQ(queue.push({Lane::second, std::nullopt, 9}), PushResult::dropped);
    // The bound is the second lane's alone.
    for (int i = 0; i < 10; ++i) queue.push({Lane::first, std::nullopt, 100 + i});
    EXPECT_EQ(queue.size(Lane::first), 10u);
    const std::vector<int> all = drain(queue);
    // The ten first-lane items come out first, so the last three are the kept second-lane items.
    EXPECT_EQ(std::vector<int>(all.end() - 3, all.end()), (std::vector<int>{0, 41, 2}));
    // The keyless 9 that was refused brings the dropped count from 2 to 3.
    EXPECT_EQ(queue.dropped(), 3u);
}

}  // namespace
}  // namespace karvo

/*
 * Tests a limiter that lets at most 30 inspections start within a sliding 60-second window and at
 * most two permits be held at once; a permit frees its slot when it is destroyed.
 */
#include "src/entries/inspection_limiter.hpp"

#include <gtest/gtest.h>

#include <vector>

namespace karvo {
namespace {

using std::chrono::seconds;
using LimiterClock = std::chrono::steady_clock;

// Each permit made in the loop is a temporary that is released at once, so only the 60-second
// window can refuse here. At 61 s the start at 0 s has left the window, so one more start is
// granted.
TEST(InspectionLimiter, ThirtyStartsWithinSixtySeconds) {
    auto limiter = std::make_shared<InspectionLimiter>();
    const LimiterClock::time_point t0{};
    for (int i = 0; i < 30; ++i) {
        EXPECT_TRUE(acquire_inspection_permit(limiter, t0 + seconds(i))) << i;
    }
    EXPECT_FALSE(acquire_inspection_permit(limiter, t0 + seconds(59)));
    // Exactly 60 s after the oldest start it still counts; past that it is forgotten.
    EXPECT_FALSE(acquire_inspection_permit(limiter, t0 + seconds(60)));
    EXPECT_TRUE(acquire_inspection_permit(limiter, t0 + seconds(61)));
    EXPECT_FALSE(acquire_inspection_permit(limiter, t0 + seconds(61)));
    // A clock that went back counts every start as recent.
    EXPECT_FALSE(acquire_inspection_permit(limiter, t0));
}

// The third start is refused although it is well inside the rate limit, because two permits are
// still held. The attempt still lands in `recent`, and dropping `first` frees a slot again.
TEST(InspectionLimiter, TwoRunAtOnceAndARefusedStartStaysCounted) {
    auto limiter = std::make_shared<InspectionLimiter>();
    const LimiterClock::time_point now{};
    std::optional<InspectionPermit> first = acquire_inspection_permit(limiter, now);
    std::optional<InspectionPermit> second = acquire_inspection_permit(limiter, now);
    ASSERT_TRUE(first && second);
    EXPECT_FALSE(acquire_inspection_permit(limiter, now));
    EXPECT_EQ(limiter->recent.size(), 3u);
    first.reset();
    EXPECT_TRUE(acquire_inspection_permit(limiter, now));
}

}  // namespace
}  // namespace karvo

/*
 * Checks raise_descriptor_limit by first lowering the process's soft open-file limit to 64. It
 * then expects the call to lift the soft limit to the hard one and to return that hard value, and
 * it restores the original limits at the end.
 */
#include "src/platform/descriptor_limit.hpp"

#include <gtest/gtest.h>
#include <sys/resource.h>

namespace karvo {
namespace {

TEST(DescriptorLimit, TheSoftLimitIsRaisedToTheHardOne) {
    rlimit before{};
    ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &before), 0);
    // The soft limit can only be lowered to 64 below a hard limit above 64; otherwise no raise
    // could be observed, so the test is skipped.
    if (before.rlim_max <= 64) GTEST_SKIP() << "hard limit too low to lower the soft one";
    rlimit lowered = before;
    lowered.rlim_cur = 64;
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &lowered), 0);

    const auto raised = raise_descriptor_limit();
    ASSERT_TRUE(raised) << raised.error().message();
    rlimit after{};
    ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &after), 0);
    EXPECT_EQ(after.rlim_cur, before.rlim_max);
    EXPECT_EQ(*raised, static_cast<std::uint64_t>(before.rlim_max));
    ::setrlimit(RLIMIT_NOFILE, &before);
}

}  // namespace
}  // namespace karvo

#include "src/async/runtime.hpp"

#include <gtest/gtest.h>

#include <boost/asio/post.hpp>
#include <stdexcept>

namespace karvo {
namespace {

boost::asio::awaitable<int> answer(std::thread::id* ran_on) {
    *ran_on = std::this_thread::get_id();
    co_return 42;
}

boost::asio::awaitable<int> failing() {
    throw std::runtime_error("broken");
    co_return 0;
}

TEST(Runtime, BlocksOnATaskRunOnTheWorkers) {
    auto runtime = Runtime::build(2);
    ASSERT_TRUE(runtime.has_value());
    std::thread::id ran_on;
    EXPECT_EQ((*runtime)->block_on(answer(&ran_on)), 42);
    EXPECT_NE(ran_on, std::this_thread::get_id());
    EXPECT_THROW((*runtime)->block_on(failing()), std::runtime_error);

    // A stray handler that throws leaves the workers running.
    boost::asio::post((*runtime)->context(), [] { throw std::runtime_error("stray"); });
    EXPECT_EQ((*runtime)->block_on(answer(&ran_on)), 42);
}

}  // namespace
}  // namespace karvo

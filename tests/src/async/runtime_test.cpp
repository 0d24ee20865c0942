#include "src/async/runtime.hpp"

#include <gtest/gtest.h>

#include <pthread.h>

#include <array>
#include <boost/asio/post.hpp>
#include <future>
#include <stdexcept>
#include <string>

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

// A runtime of one named thread runs its work there; stopped, it keeps its context, and what is
// posted to it afterwards waits there unrun.
TEST(Runtime, ANamedThreadRunsItsWorkAndAStoppedRuntimeKeepsItsContext) {
    auto runtime = Runtime::build(1, "karvo-probe-and-more");
    ASSERT_TRUE(runtime.has_value());
    std::promise<std::string> named;
    boost::asio::post((*runtime)->context(), [&named] {
        std::array<char, 16> name{};
        ::pthread_getname_np(::pthread_self(), name.data(), name.size());
        named.set_value(name.data());
    });
    EXPECT_EQ(named.get_future().get(), "karvo-probe-and");

    (*runtime)->stop();
    bool ran = false;
    boost::asio::post((*runtime)->context(), [&ran] { ran = true; });
    EXPECT_TRUE((*runtime)->context().stopped());
    EXPECT_FALSE(ran);
    // It waited there: run by hand, it is still whole.
    (*runtime)->context().restart();
    EXPECT_EQ((*runtime)->context().poll(), 1u);
    EXPECT_TRUE(ran);
}

}  // namespace
}  // namespace karvo

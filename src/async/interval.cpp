/*
 * Sets the first deadline and gives coroutines a boolean wrapper around async_tick.
 */
#include "src/async/interval.hpp"

#include <boost/asio/this_coro.hpp>

namespace karvo {

// With at_once the first deadline is now, so the first tick completes at once; otherwise one
// period later.
Interval::Interval(boost::asio::any_io_executor executor, Clock::duration period, FirstTick first)
    : timer_(std::move(executor)),
      period_(period),
      deadline_(first == FirstTick::at_once ? Clock::now() : Clock::now() + period) {}

boost::asio::awaitable<bool> Interval::tick() {
    const auto cancel = co_await boost::asio::this_coro::cancellation_state;
    if (cancel.cancelled() != boost::asio::cancellation_type::none) co_return false;
    const auto [ec] = co_await async_tick(boost::asio::as_tuple(boost::asio::use_awaitable));
    co_return !ec;
}

}  // namespace karvo

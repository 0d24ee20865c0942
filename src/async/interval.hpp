#pragma once

// A periodic timer on the steady clock. Each deadline is the previous deadline plus the
// period, not the moment the previous tick was handled, so ticks do not drift, and ticks
// missed while the owner was busy complete back to back.

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/as_tuple.hpp>
#include <boost/asio/async_result.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/compose.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/system/error_code.hpp>
#include <chrono>

namespace karvo {

enum class FirstTick {
    at_once,       // the first tick completes as soon as it is awaited
    after_period,  // the first tick completes one period after construction
};

class Interval {
  public:
    using Clock = std::chrono::steady_clock;

    Interval(boost::asio::any_io_executor executor, Clock::duration period, FirstTick first);

    // Completion void(error_code): success at the next deadline, which then moves on by one
    // period; operation_aborted when cancelled, and the deadline stays where it was.
    template <class Token>
    auto async_tick(Token&& token) {
        return boost::asio::async_compose<Token, void(boost::system::error_code)>(
            [this, started = false](auto& self, boost::system::error_code ec = {}) mutable {
                if (!started) {
                    started = true;
                    timer_.expires_at(deadline_);
                    timer_.async_wait(std::move(self));
                    return;
                }
                if (!ec) deadline_ += period_;
                self.complete(ec);
            },
            token, timer_);
    }

    // True at the next tick; false when the waiting coroutine was cancelled.
    boost::asio::awaitable<bool> tick();

    // Cancels a tick being awaited.
    void cancel() { timer_.cancel(); }

    Clock::time_point deadline() const { return deadline_; }
    Clock::duration period() const { return period_; }

  private:
    boost::asio::steady_timer timer_;
    Clock::duration period_;
    Clock::time_point deadline_;
};

}  // namespace karvo

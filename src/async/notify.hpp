#pragma once

// Two wake-up signals for tasks and threads.
//
// Notify wakes everyone waiting at the moment it is notified and keeps nothing for later
// waiters. To wait for a condition guarded elsewhere, take a ticket first, then look at the
// condition, then wait on the ticket: a notification that comes between the look and the wait
// is kept by the ticket, so it is never missed.
//
//     for (;;) {
//         NotifyTicket ticket = notify.ticket();
//         if (condition_holds()) break;
//         co_await ticket.wait();
//     }
//
// ReadySignal is a flag set once: every waiter before and after the setting is released.

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <cstdint>
#include <memory>
#include <mutex>
#include <utility>

#include "src/async/wait_list.hpp"

namespace karvo {

namespace detail {

struct NotifyState {
    std::mutex mutex;
    WaitList waiters;
    std::uint64_t epoch = 0;  // number of notifications so far
};

struct ReadyState {
    std::mutex mutex;
    WaitList waiters;
    bool ready = false;
};

// Waits on a coroutine for `async_wait`; false when the wait was cancelled.
template <class Waiter>
boost::asio::awaitable<bool> await_signal(Waiter& waiter) {
    const auto cancel = co_await boost::asio::this_coro::cancellation_state;
    if (cancel.cancelled() != boost::asio::cancellation_type::none) co_return false;
    const auto [ec] = co_await waiter.async_wait(co_await boost::asio::this_coro::executor,
                                                 boost::asio::as_tuple(boost::asio::use_awaitable));
    co_return !ec;
}

}  // namespace detail

// A registration with a Notify, made before looking at the condition it guards.
class NotifyTicket {
  public:
    // True once a notification came after this ticket was taken.
    bool notified() const;

    // The wait completes on the handler's executor, or on `executor` when it has none.
    // Completion void(error_code): success once notified (at once when that happened already),
    // operation_aborted when cancelled.
    template <class Executor, class Token>
    auto async_wait(const Executor& executor, Token&& token) {
        const std::uint64_t epoch = epoch_;
        return detail::async_wait_until(
            state_, [epoch](const detail::NotifyState& s) { return s.epoch != epoch; }, executor,
            std::forward<Token>(token));
    }

    // True when notified, false when the waiting coroutine was cancelled.
    boost::asio::awaitable<bool> wait() { return detail::await_signal(*this); }

    void wait_blocking();

  private:
    friend class Notify;
    NotifyTicket(std::shared_ptr<detail::NotifyState> state, std::uint64_t epoch)
        : state_(std::move(state)), epoch_(epoch) {}

    std::shared_ptr<detail::NotifyState> state_;
    std::uint64_t epoch_;
};

// Copies share one signal.
class Notify {
  public:
    Notify();

    NotifyTicket ticket() const;
    // Wakes every ticket taken before this call; later tickets wait for the next one.
    void notify_waiters() const;

  private:
    std::shared_ptr<detail::NotifyState> state_;
};

// Copies share one flag.
class ReadySignal {
  public:
    ReadySignal();

    // Sets the flag for good and releases every waiter.
    void set() const;
    bool is_set() const;

    // The wait completes on the handler's executor, or on `executor` when it has none.
    // Completion void(error_code): success once set (at once when it is), operation_aborted
    // when cancelled.
    template <class Executor, class Token>
    auto async_wait(const Executor& executor, Token&& token) const {
        return detail::async_wait_until(
            state_, [](const detail::ReadyState& s) { return s.ready; }, executor,
            std::forward<Token>(token));
    }

    // True once set, false when the waiting coroutine was cancelled.
    boost::asio::awaitable<bool> wait() const { return detail::await_signal(*this); }

    void wait_blocking() const;

  private:
    std::shared_ptr<detail::ReadyState> state_;
};

}  // namespace karvo

#pragma once

// Multi-producer, single-consumer channel. A send never waits. What is queued, and in which
// order it is taken, is ChannelQueue<T>'s affair (one unbounded FIFO unless the message type
// says otherwise). Senders are copies of one shared guard: when the last copy goes the channel
// closes, and the receiver, once it has taken every queued message, learns that nothing more
// will come.

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <deque>
#include <expected>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

#include "src/async/channel_queue.hpp"
#include "src/async/wait_list.hpp"

namespace karvo {

template <class T>
struct Channel;

namespace detail {

template <class T>
struct ChannelState {
    std::mutex mutex;
    WaitList waiters;
    ChannelQueue<T> queue;
    bool closed = false;         // every sender has gone
    bool receiver_gone = false;  // sends fail from now on

    bool ready() const { return !queue.empty() || closed; }
};

// Shared by every copy of a sender; its end closes the channel.
template <class T>
struct ChannelSenderGuard {
    std::shared_ptr<ChannelState<T>> state;

    explicit ChannelSenderGuard(std::shared_ptr<ChannelState<T>> s) : state(std::move(s)) {}
    ChannelSenderGuard(const ChannelSenderGuard&) = delete;
    ChannelSenderGuard& operator=(const ChannelSenderGuard&) = delete;
    ~ChannelSenderGuard() {
        std::unique_lock lock(state->mutex);
        state->closed = true;
        state->waiters.wake_all(lock);
    }
};

}  // namespace detail

template <class T>
class ChannelSender {
  public:
    ChannelSender() = default;

    // Hands `value` to the channel's queue, which may also replace or drop it by its own rules.
    // False when the receiver has gone (or this sender is empty); the value is then dropped.
    bool send(T value) const {
        if (!guard_) return false;
        auto item = ChannelQueue<T>::admit(std::move(value));
        auto& state = *guard_->state;
        std::unique_lock lock(state.mutex);
        if (state.receiver_gone) return false;
        state.queue.push(std::move(item));
        state.waiters.wake_all(lock);
        return true;
    }

    // True when the receiver has gone, so every send fails.
    bool is_closed() const {
        if (!guard_) return true;
        std::scoped_lock lock(guard_->state->mutex);
        return guard_->state->receiver_gone;
    }

  private:
    template <class U>
    friend Channel<U> make_channel();
    explicit ChannelSender(std::shared_ptr<detail::ChannelSenderGuard<T>> guard)
        : guard_(std::move(guard)) {}

    std::shared_ptr<detail::ChannelSenderGuard<T>> guard_;
};

template <class T>
class ChannelReceiver {
  public:
    ChannelReceiver() = default;
    ChannelReceiver(ChannelReceiver&&) noexcept = default;
    ChannelReceiver& operator=(ChannelReceiver&& other) noexcept {
        if (this != &other) {
            release();
            state_ = std::move(other.state_);
        }
        return *this;
    }
    ~ChannelReceiver() { release(); }

    // Takes the next queued message without waiting.
    std::expected<T, TryRecvError> try_recv() {
        if (!state_) return std::unexpected(TryRecvError::closed);
        std::scoped_lock lock(state_->mutex);
        std::optional<T> value = state_->queue.pop();
        if (!value) {
            return std::unexpected(state_->closed ? TryRecvError::closed : TryRecvError::empty);
        }
        return std::move(*value);
    }

    // Blocks the calling thread until a message comes; nullopt once closed and drained.
    std::optional<T> recv_blocking() {
        if (!state_) return std::nullopt;
        std::unique_lock lock(state_->mutex);
        state_->waiters.wait_blocking(lock, [this] { return state_->ready(); });
        return state_->queue.pop();
    }

    // Waits, without taking anything, until a message is queued or the channel is closed.
    // The wait completes on the handler's executor, or on `executor` when it has none.
    // Completion void(error_code); operation_aborted when cancelled, and nothing is lost then,
    // which makes it safe to race against a timer in a parallel group.
    template <class Executor, class Token>
    auto async_wait(const Executor& executor, Token&& token) {
        return detail::async_wait_until(
            state_, [](const detail::ChannelState<T>& s) { return s.ready(); }, executor,
            std::forward<Token>(token));
    }

    // The next message; nullopt once the channel is closed and drained, or when the waiting
    // coroutine is cancelled.
    boost::asio::awaitable<std::optional<T>> recv() {
        for (;;) {
            std::expected<T, TryRecvError> got = try_recv();
            if (got) co_return std::move(*got);
            if (got.error() == TryRecvError::closed) co_return std::nullopt;
            const auto cancel = co_await boost::asio::this_coro::cancellation_state;
            if (cancel.cancelled() != boost::asio::cancellation_type::none) co_return std::nullopt;
            const auto [ec] =
                co_await async_wait(co_await boost::asio::this_coro::executor,
                                    boost::asio::as_tuple(boost::asio::use_awaitable));
            if (ec) co_return std::nullopt;
        }
    }

  private:
    template <class U>
    friend Channel<U> make_channel();
    explicit ChannelReceiver(std::shared_ptr<detail::ChannelState<T>> state)
        : state_(std::move(state)) {}

    // Later sends fail; queued messages are dropped outside the lock, since a message may own
    // handles whose destruction locks other states (a reply sender, for one).
    void release() {
        if (!state_) return;
        std::optional<ChannelQueue<T>> dropped;
        {
            std::scoped_lock lock(state_->mutex);
            state_->receiver_gone = true;
            dropped.emplace(std::move(state_->queue));
            state_->queue = ChannelQueue<T>{};
        }
        state_.reset();
    }

    std::shared_ptr<detail::ChannelState<T>> state_;
};

// Both ends of a new channel: `auto [tx, rx] = make_channel<T>();`
template <class T>
struct Channel {
    ChannelSender<T> sender;
    ChannelReceiver<T> receiver;
};

template <class T>
Channel<T> make_channel() {
    auto state = std::make_shared<detail::ChannelState<T>>();
    return Channel<T>{ChannelSender<T>(std::make_shared<detail::ChannelSenderGuard<T>>(state)),
                      ChannelReceiver<T>(state)};
}

}  // namespace karvo

#pragma once

// One-shot reply: the sender answers at most once; a sender dropped without answering means
// the answering side has stopped, and the receiver learns so instead of waiting forever.

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <expected>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

#include "src/async/wait_list.hpp"

namespace karvo {

template <class T>
struct Oneshot;

namespace detail {

template <class T>
struct OneshotState {
    std::mutex mutex;
    WaitList waiters;
    std::optional<T> value;
    bool sender_done = false;  // answered, or dropped unanswered
    bool receiver_gone = false;

    bool ready() const { return value.has_value() || sender_done; }
};

}  // namespace detail

template <class T>
class OneshotSender {
  public:
    OneshotSender() = default;
    OneshotSender(OneshotSender&&) noexcept = default;
    OneshotSender& operator=(OneshotSender&& other) noexcept {
        if (this != &other) {
            finish();
            state_ = std::move(other.state_);
        }
        return *this;
    }
    ~OneshotSender() { finish(); }

    // Answers. False when the receiver has gone (the value is dropped) or when this sender has
    // already answered.
    bool send(T value) {
        if (!state_) return false;
        auto state = std::move(state_);
        std::unique_lock lock(state->mutex);
        state->sender_done = true;
        if (state->receiver_gone) {
            state->waiters.wake_all(lock);
            return false;
        }
        state->value.emplace(std::move(value));
        state->waiters.wake_all(lock);
        return true;
    }

    // True when the receiver has gone, so an answer would be dropped.
    bool is_closed() const {
        if (!state_) return true;
        std::scoped_lock lock(state_->mutex);
        return state_->receiver_gone;
    }

  private:
    template <class U>
    friend Oneshot<U> make_oneshot();
    explicit OneshotSender(std::shared_ptr<detail::OneshotState<T>> state)
        : state_(std::move(state)) {}

    // Dropped without an answer: the receiver stops waiting.
    void finish() {
        if (!state_) return;
        std::unique_lock lock(state_->mutex);
        state_->sender_done = true;
        state_->waiters.wake_all(lock);
        state_.reset();
    }

    std::shared_ptr<detail::OneshotState<T>> state_;
};

template <class T>
class OneshotReceiver {
  public:
    OneshotReceiver() = default;
    OneshotReceiver(OneshotReceiver&&) noexcept = default;
    OneshotReceiver& operator=(OneshotReceiver&& other) noexcept {
        if (this != &other) {
            release();
            state_ = std::move(other.state_);
        }
        return *this;
    }
    ~OneshotReceiver() { release(); }

    // The answer if it has come; `closed` when the sender went without answering (or the
    // answer was already taken).
    std::expected<T, TryRecvError> try_recv() {
        if (!state_) return std::unexpected(TryRecvError::closed);
        std::scoped_lock lock(state_->mutex);
        return take_locked();
    }

    // Blocks the calling thread for the answer; nullopt when the sender stopped.
    std::optional<T> recv_blocking() {
        if (!state_) return std::nullopt;
        std::unique_lock lock(state_->mutex);
        state_->waiters.wait_blocking(lock, [this] { return state_->ready(); });
        std::expected<T, TryRecvError> got = take_locked();
        if (!got) return std::nullopt;
        return std::move(*got);
    }

    // Waits, without taking it, until the answer is there or the sender has stopped.
    // The wait completes on the handler's executor, or on `executor` when it has none.
    // Completion void(error_code); operation_aborted when cancelled.
    template <class Executor, class Token>
    auto async_wait(const Executor& executor, Token&& token) {
        return detail::async_wait_until(
            state_, [](const detail::OneshotState<T>& s) { return s.ready(); }, executor,
            std::forward<Token>(token));
    }

    // The answer; nullopt when the sender stopped without answering, or when the waiting
    // coroutine is cancelled.
    boost::asio::awaitable<std::optional<T>> recv() {
        if (!state_) co_return std::nullopt;
        const auto cancel = co_await boost::asio::this_coro::cancellation_state;
        if (cancel.cancelled() == boost::asio::cancellation_type::none) {
            const auto [ec] =
                co_await async_wait(co_await boost::asio::this_coro::executor,
                                    boost::asio::as_tuple(boost::asio::use_awaitable));
            if (ec) co_return std::nullopt;
        }
        std::expected<T, TryRecvError> got = try_recv();
        if (!got) co_return std::nullopt;
        co_return std::move(*got);
    }

  private:
    template <class U>
    friend Oneshot<U> make_oneshot();
    explicit OneshotReceiver(std::shared_ptr<detail::OneshotState<T>> state)
        : state_(std::move(state)) {}

    std::expected<T, TryRecvError> take_locked() {
        if (state_->value) {
            T value = std::move(*state_->value);
            state_->value.reset();
            return value;
        }
        return std::unexpected(state_->sender_done ? TryRecvError::closed : TryRecvError::empty);
    }

    // An answer not taken is dropped outside the lock.
    void release() {
        if (!state_) return;
        std::optional<T> dropped;
        {
            std::scoped_lock lock(state_->mutex);
            state_->receiver_gone = true;
            dropped.swap(state_->value);
        }
        state_.reset();
    }

    std::shared_ptr<detail::OneshotState<T>> state_;
};

// Both ends of a new one-shot reply: `auto [reply_tx, reply_rx] = make_oneshot<T>();`
template <class T>
struct Oneshot {
    OneshotSender<T> sender;
    OneshotReceiver<T> receiver;
};

template <class T>
Oneshot<T> make_oneshot() {
    auto state = std::make_shared<detail::OneshotState<T>>();
    return Oneshot<T>{OneshotSender<T>(state), OneshotReceiver<T>(std::move(state))};
}

}  // namespace karvo

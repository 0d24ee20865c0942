#pragma once

// Broadcast with a fixed capacity: every receiver gets every message sent while it was
// subscribed, in send order. A send never waits: the broadcast keeps only the newest
// `capacity` messages, and a receiver that fell further behind learns how many it lost on its
// next receive, then goes on with the oldest message still kept.

#include <algorithm>
#include <boost/asio/as_tuple.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

#include "src/async/wait_list.hpp"

namespace karvo {

template <class T>
class BroadcastSender;
template <class T>
BroadcastSender<T> make_broadcast(std::size_t capacity);

// Why a receive gave no message.
struct BroadcastError {
    enum class Kind {
        empty,   // nothing new yet (non-waiting receive only)
        lagged,  // `missed` messages were lost; the next receive gives the oldest kept one
        closed,  // every sender has gone and everything kept has been received
    };
    Kind kind = Kind::empty;
    std::uint64_t missed = 0;

    friend bool operator==(const BroadcastError&, const BroadcastError&) = default;
};

namespace detail {

template <class T>
struct BroadcastState {
    std::mutex mutex;
    WaitList waiters;
    std::vector<std::optional<T>> ring;  // message number n lives at n % ring.size()
    std::uint64_t tail = 0;              // number of the next message sent
    std::size_t receivers = 0;
    bool closed = false;

    explicit BroadcastState(std::size_t capacity) : ring(std::max<std::size_t>(capacity, 1)) {}

    std::uint64_t oldest_kept() const { return tail > ring.size() ? tail - ring.size() : 0; }
};

template <class T>
struct BroadcastSenderGuard {
    std::shared_ptr<BroadcastState<T>> state;

    explicit BroadcastSenderGuard(std::shared_ptr<BroadcastState<T>> s) : state(std::move(s)) {}
    BroadcastSenderGuard(const BroadcastSenderGuard&) = delete;
    BroadcastSenderGuard& operator=(const BroadcastSenderGuard&) = delete;
    ~BroadcastSenderGuard() {
        std::unique_lock lock(state->mutex);
        state->closed = true;
        state->waiters.wake_all(lock);
    }
};

}  // namespace detail

template <class T>
class BroadcastReceiver {
  public:
    BroadcastReceiver() = default;
    BroadcastReceiver(BroadcastReceiver&& other) noexcept
        : state_(std::move(other.state_)), next_(other.next_) {}
    BroadcastReceiver& operator=(BroadcastReceiver&& other) noexcept {
        if (this != &other) {
            release();
            state_ = std::move(other.state_);
            next_ = other.next_;
        }
        return *this;
    }
    ~BroadcastReceiver() { release(); }

    // The next message without waiting.
    std::expected<T, BroadcastError> try_recv() {
        if (!state_) return std::unexpected(BroadcastError{BroadcastError::Kind::closed});
        std::scoped_lock lock(state_->mutex);
        return take_locked();
    }

    // Everything there is to receive now, under one lock, appended to `out` in the order
    // single receives would give it: the lag report first when messages were lost, then every
    // message kept after this receiver's position, then `closed` when every sender has gone
    // and nothing is left. Appends nothing when there is nothing new yet.
    void try_recv_all(std::vector<std::expected<T, BroadcastError>>& out) {
        if (!state_) {
            out.push_back(std::unexpected(BroadcastError{BroadcastError::Kind::closed}));
            return;
        }
        std::scoped_lock lock(state_->mutex);
        for (;;) {
            std::expected<T, BroadcastError> got = take_locked();
            if (!got && got.error().kind == BroadcastError::Kind::empty) return;
            const bool closed = !got && got.error().kind == BroadcastError::Kind::closed;
            out.push_back(std::move(got));
            if (closed) return;
        }
    }

    // Blocks the calling thread for the next message, a lag report, or the close.
    std::expected<T, BroadcastError> recv_blocking() {
        if (!state_) return std::unexpected(BroadcastError{BroadcastError::Kind::closed});
        std::unique_lock lock(state_->mutex);
        state_->waiters.wait_blocking(lock, [this] { return ready_locked(); });
        return take_locked();
    }

    // Waits, without taking anything, until a receive would give a result other than `empty`.
    // The wait completes on the handler's executor, or on `executor` when it has none.
    // Completion void(error_code); operation_aborted when cancelled.
    template <class Executor, class Token>
    auto async_wait(const Executor& executor, Token&& token) {
        const std::uint64_t next = next_;
        return detail::async_wait_until(
            state_,
            [next](const detail::BroadcastState<T>& s) { return next != s.tail || s.closed; },
            executor, std::forward<Token>(token));
    }

    // The next message, a lag report, or `closed`. A cancelled wait also gives `closed`.
    boost::asio::awaitable<std::expected<T, BroadcastError>> recv() {
        for (;;) {
            std::expected<T, BroadcastError> got = try_recv();
            if (got || got.error().kind != BroadcastError::Kind::empty) co_return got;
            const auto cancel = co_await boost::asio::this_coro::cancellation_state;
            if (cancel.cancelled() != boost::asio::cancellation_type::none) break;
            const auto [ec] =
                co_await async_wait(co_await boost::asio::this_coro::executor,
                                    boost::asio::as_tuple(boost::asio::use_awaitable));
            if (ec) break;
        }
        co_return std::unexpected(BroadcastError{BroadcastError::Kind::closed});
    }

  private:
    friend class BroadcastSender<T>;
    BroadcastReceiver(std::shared_ptr<detail::BroadcastState<T>> state, std::uint64_t next)
        : state_(std::move(state)), next_(next) {}

    bool ready_locked() const { return next_ != state_->tail || state_->closed; }

    std::expected<T, BroadcastError> take_locked() {
        const std::uint64_t oldest = state_->oldest_kept();
        if (next_ < oldest) {
            const std::uint64_t missed = oldest - next_;
            next_ = oldest;
            return std::unexpected(BroadcastError{BroadcastError::Kind::lagged, missed});
        }
        if (next_ == state_->tail) {
            return std::unexpected(BroadcastError{state_->closed ? BroadcastError::Kind::closed
                                                                 : BroadcastError::Kind::empty});
        }
        const auto& slot = state_->ring[next_ % state_->ring.size()];
        ++next_;
        return *slot;
    }

    void release() {
        if (!state_) return;
        {
            std::scoped_lock lock(state_->mutex);
            --state_->receivers;
        }
        state_.reset();
    }

    std::shared_ptr<detail::BroadcastState<T>> state_;
    std::uint64_t next_ = 0;
};

template <class T>
class BroadcastSender {
  public:
    BroadcastSender() = default;

    // Sends to every current receiver and gives their number; never waits. With no receiver
    // the message is dropped. Past the capacity the oldest kept message is dropped.
    std::size_t send(T value) const {
        if (!guard_) return 0;
        auto& state = *guard_->state;
        std::optional<T> overwritten;
        std::unique_lock lock(state.mutex);
        if (state.receivers == 0) return 0;
        push_locked(state, std::move(value), overwritten);
        const std::size_t receivers = state.receivers;
        state.waiters.wake_all(lock);
        return receivers;
    }

    // Sends `values` in order as one burst: receivers are woken once for all of them, and none
    // sees a part of the burst without the rest (unless it lags and loses the oldest).
    std::size_t send_all(std::vector<T> values) const {
        if (!guard_ || values.empty()) return 0;
        auto& state = *guard_->state;
        // Messages pushed out of the ring are destroyed after the lock is released.
        std::vector<std::optional<T>> overwritten(std::min(values.size(), state.ring.size()));
        std::unique_lock lock(state.mutex);
        if (state.receivers == 0) return 0;
        for (std::size_t i = 0; i < values.size(); ++i) {
            push_locked(state, std::move(values[i]), overwritten[i % overwritten.size()]);
        }
        const std::size_t receivers = state.receivers;
        state.waiters.wake_all(lock);
        return receivers;
    }

    // A receiver that gets every message sent from now on.
    BroadcastReceiver<T> subscribe() const {
        if (!guard_) return BroadcastReceiver<T>();
        auto state = guard_->state;
        std::scoped_lock lock(state->mutex);
        ++state->receivers;
        const std::uint64_t next = state->tail;
        return BroadcastReceiver<T>(std::move(state), next);
    }

    std::size_t receiver_count() const {
        if (!guard_) return 0;
        std::scoped_lock lock(guard_->state->mutex);
        return guard_->state->receivers;
    }

  private:
    friend BroadcastSender make_broadcast<T>(std::size_t capacity);
    explicit BroadcastSender(std::shared_ptr<detail::BroadcastSenderGuard<T>> guard)
        : guard_(std::move(guard)) {}

    // Writes `value` at the ring's tail (the state's lock held). The message it pushes out
    // goes to `overwritten`, to be destroyed once the lock is released.
    static void push_locked(detail::BroadcastState<T>& state, T&& value,
                            std::optional<T>& overwritten) {
        auto& slot = state.ring[state.tail % state.ring.size()];
        overwritten.swap(slot);
        slot.emplace(std::move(value));
        ++state.tail;
    }

    std::shared_ptr<detail::BroadcastSenderGuard<T>> guard_;
};

// A new broadcast keeping the newest `capacity` messages (at least one). Receivers come from
// `subscribe`; copies of the sender share it, and when the last copy goes it closes.
template <class T>
BroadcastSender<T> make_broadcast(std::size_t capacity) {
    auto state = std::make_shared<detail::BroadcastState<T>>(capacity);
    return BroadcastSender<T>(std::make_shared<detail::BroadcastSenderGuard<T>>(std::move(state)));
}

}  // namespace karvo

#pragma once

// A bounded channel whose offer never waits: a full channel drops the item. The receiver runs
// on one executor (a strand when the io_context has several threads); senders may be anywhere.
// A waiting receiver sleeps on a timer that each offer cancels through the receiver's executor,
// so everything pending belongs to the io_context and goes with it at shutdown.

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/as_tuple.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <cstddef>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

namespace karvo {

enum class OfferResult { queued, full, closed };

namespace detail {

template <class T>
struct BoundedState {
    BoundedState(boost::asio::any_io_executor executor, std::size_t capacity)
        : wake(std::move(executor)), capacity(capacity) {}
    std::mutex mutex;
    std::deque<T> queue;
    boost::asio::steady_timer wake;  // touched only on the receiver's executor
    std::size_t capacity;
    bool receiver_gone = false;
};

}  // namespace detail

template <class T>
class BoundedSender {
  public:
    BoundedSender() = default;
    explicit BoundedSender(std::weak_ptr<detail::BoundedState<T>> state)
        : state_(std::move(state)) {}

    // Queues `value` unless the channel is full (dropped) or its receiver has gone.
    OfferResult offer(T value) const {
        const auto state = state_.lock();
        if (!state) return OfferResult::closed;
        {
            std::scoped_lock lock(state->mutex);
            if (state->receiver_gone) return OfferResult::closed;
            if (state->queue.size() >= state->capacity) return OfferResult::full;
            state->queue.push_back(std::move(value));
        }
        boost::asio::post(state->wake.get_executor(), [weak = state_] {
            if (const auto s = weak.lock()) s->wake.cancel();
        });
        return OfferResult::queued;
    }

  private:
    std::weak_ptr<detail::BoundedState<T>> state_;
};

template <class T>
class BoundedReceiver {
  public:
    // `executor` is the one the receiving coroutine runs on.
    BoundedReceiver(boost::asio::any_io_executor executor, std::size_t capacity)
        : state_(std::make_shared<detail::BoundedState<T>>(std::move(executor), capacity)) {}
    BoundedReceiver(const BoundedReceiver&) = delete;
    BoundedReceiver& operator=(const BoundedReceiver&) = delete;
    ~BoundedReceiver() {
        std::scoped_lock lock(state_->mutex);
        state_->receiver_gone = true;
        state_->queue.clear();
    }

    BoundedSender<T> sender() const { return BoundedSender<T>(state_); }

    std::optional<T> try_recv() {
        std::scoped_lock lock(state_->mutex);
        if (state_->queue.empty()) return std::nullopt;
        T value = std::move(state_->queue.front());
        state_->queue.pop_front();
        return value;
    }

    // Waits until an offer or wake() comes, the deadline passes or the wait is cancelled; then
    // look with try_recv.
    // Must run on the receiver's executor: an offer between a try_recv and this wait posts its
    // wake-up behind the wait on that executor, so it cannot be missed.
    boost::asio::awaitable<void> wait(boost::asio::steady_timer::time_point deadline =
                                          boost::asio::steady_timer::time_point::max()) {
        state_->wake.expires_at(deadline);
        co_await state_->wake.async_wait(boost::asio::as_tuple(boost::asio::use_awaitable));
    }

    // Ends a wait() in progress; call on the receiver's executor.
    void wake() { state_->wake.cancel(); }

  private:
    std::shared_ptr<detail::BoundedState<T>> state_;
};

}  // namespace karvo

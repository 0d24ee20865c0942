#pragma once

// Parked waits shared by the runtime's channels and signals: an asynchronous wait (any Asio
// completion token) or a blocked thread waits until a condition over a shared state holds.
// The condition is checked and the wait parked under the state's one mutex, so a wake that
// comes between the check and the wait is never missed.

#include <boost/asio/append.hpp>
#include <boost/asio/associated_cancellation_slot.hpp>
#include <boost/asio/async_result.hpp>
#include <boost/asio/cancellation_type.hpp>
#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/dispatch.hpp>
#include <boost/asio/error.hpp>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>
#include <boost/system/error_code.hpp>
#include <concepts>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

namespace karvo {

// Why a non-waiting receive found nothing.
enum class TryRecvError {
    empty,   // nothing yet; more may come
    closed,  // nothing, and nothing more will come
};

namespace detail {

// How a parked wait's completion reaches its handler: posted to the handler's executor, or
// dispatched there, which runs it at once when that executor allows it. Dispatch is used only
// from a function that was itself posted to wake many waits, never inside a waker's call.
enum class WakeVia { post, dispatch };

// Completes one parked asynchronous wait; called once, never under the state's lock.
using WakeFn = std::move_only_function<void(boost::system::error_code, WakeVia)>;

// Where a batch of wakes runs: the io_context itself when the wait's executor is one of its
// strands, so that the batch holds no strand of its own while it runs.
boost::asio::any_io_executor batch_executor(const boost::asio::any_io_executor& executor);

// A parked wait: its completion and where a batch of wakes that includes it may run.
struct ParkedWait {
    std::uint64_t id;
    WakeFn wake;
    boost::asio::any_io_executor batch;
};

// The waits parked on one shared state. Every member is called with the state's mutex held.
class WaitList {
  public:
    std::uint64_t next_id() { return next_id_++; }
    void park(ParkedWait wait);
    // Removes the wait `id` if it is still parked.
    std::optional<WakeFn> take(std::uint64_t id);

    // Wakes every parked wait and every blocked thread. Releases `lock` before any completion
    // runs, so no completion ever runs under the state's lock. Many parked waits cost the
    // caller one post: one function completes them all on the executor of the first.
    void wake_all(std::unique_lock<std::mutex>& lock);

    // Blocks the calling thread until `ready()` holds (checked under `lock`).
    template <class Ready>
    void wait_blocking(std::unique_lock<std::mutex>& lock, Ready ready) {
        blocked_.wait(lock, ready);
    }

  private:
    std::uint64_t next_id_ = 0;
    std::vector<ParkedWait> parked_;
    std::condition_variable blocked_;
};

// A state that waits can park on: `std::mutex mutex` and `WaitList waiters`.
template <class State>
concept Waitable = requires(State& s) {
    { s.mutex } -> std::convertible_to<std::mutex&>;
    { s.waiters } -> std::convertible_to<WaitList&>;
};

// Installed in a wait's cancellation slot: unparks the wait and completes it as aborted. It
// holds the state weakly; when it runs after the wait has already been woken it finds nothing.
template <Waitable State>
struct UnparkOnCancel {
    std::weak_ptr<State> state;
    std::uint64_t id;

    void operator()(boost::asio::cancellation_type type) const {
        using boost::asio::cancellation_type;
        if ((type & (cancellation_type::terminal | cancellation_type::partial |
                     cancellation_type::total)) == cancellation_type::none) {
            return;
        }
        const std::shared_ptr<State> s = state.lock();
        if (!s) return;
        std::unique_lock lock(s->mutex);
        std::optional<WakeFn> wake = s->waiters.take(id);
        lock.unlock();
        if (wake) (*wake)(boost::asio::error::operation_aborted, WakeVia::post);
    }
};

// Asynchronous wait until `ready(state)` holds; the completion signature is
// void(error_code): success when ready, operation_aborted when cancelled. The completion is
// always posted, never run inside the caller that wakes it: to the handler's own executor, or
// to `executor` when the handler has none (as an I/O object's executor serves Asio's own
// operations; the handlers of a parallel group, for one, have none).
template <Waitable State, class Ready, class Executor, class Token>
auto async_wait_until(std::shared_ptr<State> state, Ready ready, const Executor& executor,
                      Token&& token) {
    return boost::asio::async_initiate<Token, void(boost::system::error_code)>(
        [](auto handler, std::shared_ptr<State> st, Ready is_ready, const Executor& ex) {
            auto slot = boost::asio::get_associated_cancellation_slot(handler);
            // The parked wait counts as outstanding work, as Asio's own operations do.
            auto work = boost::asio::make_work_guard(handler, ex);
            boost::asio::any_io_executor batch =
                batch_executor(boost::asio::any_io_executor(work.get_executor()));
            WakeFn wake = [h = std::move(handler), w = std::move(work)](
                              boost::system::error_code ec, WakeVia via) mutable {
                if (via == WakeVia::post) {
                    boost::asio::post(w.get_executor(), boost::asio::append(std::move(h), ec));
                } else {
                    boost::asio::dispatch(w.get_executor(),
                                          boost::asio::append(std::move(h), ec));
                }
                w.reset();
            };
            std::unique_lock lock(st->mutex);
            if (is_ready(*st)) {
                lock.unlock();
                wake(boost::system::error_code{}, WakeVia::post);
                return;
            }
            const std::uint64_t id = st->waiters.next_id();
            // Installed before the wait becomes visible to wakers (both under the lock), so the
            // slot is never touched after the wait may have completed.
            if (slot.is_connected()) slot.template emplace<UnparkOnCancel<State>>(st, id);
            st->waiters.park(ParkedWait{id, std::move(wake), std::move(batch)});
        },
        token, std::move(state), std::move(ready), executor);
}

}  // namespace detail
}  // namespace karvo

#pragma once

#include <boost/asio/awaitable.hpp>
#include <memory>
#include <mutex>
#include <shared_mutex>

#include "src/async/notify.hpp"

namespace karvo {

// The newest published value behind a read-write lock, empty until the first publication,
// with the ready signal that each publication fires. Readers share the value; it is never
// copied and stays valid for as long as a reader holds it.
template <class T>
class SnapshotSlot {
  public:
    using Value = std::shared_ptr<const T>;

    // Replaces the content under the write lock, then wakes every waiter without the lock.
    // The replaced content is let go after the lock too: when this was its last holder, its
    // release can take long (a whole world's copy), and readers must not wait for it.
    void publish(Value value) {
        {
            std::unique_lock lock(mutex_);
            value_.swap(value);
        }
        value.reset();
        ready_.notify_waiters();
    }

    // The current value, or null before the first publication; never waits.
    Value peek() const {
        std::shared_lock lock(mutex_);
        return value_;
    }

    // Waits for the first publication if there was none yet and gives the current value; null
    // only when the waiting coroutine was cancelled. The ticket is taken before the look, so a
    // publication in between is never missed, and no lock is held while waiting.
    boost::asio::awaitable<Value> current() {
        for (;;) {
            NotifyTicket ticket = ready_.ticket();
            if (Value value = peek()) co_return value;
            if (!co_await ticket.wait()) co_return nullptr;
        }
    }

    // Each publication notifies it; waiters take a ticket before looking at the slot.
    const Notify& ready() const { return ready_; }

  private:
    mutable std::shared_mutex mutex_;
    Value value_;
    Notify ready_;
};

}  // namespace karvo

#pragma once

#include <boost/asio/any_completion_handler.hpp>
#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>
#include <cstdint>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <vector>

namespace karvo {

// Wakes every waiting task at once on each publication. A waiter first takes a ticket (the
// publication count it has seen), then looks at whatever it waits for, then waits on the
// ticket: a publication that falls between the look and the wait completes the wait at once.
class ReadySignal {
  public:
    using Ticket = std::uint64_t;

    ReadySignal() = default;
    ReadySignal(const ReadySignal&) = delete;
    ReadySignal& operator=(const ReadySignal&) = delete;
    ~ReadySignal();

    Ticket take_ticket() const;
    // Completes once a publication newer than the ticket has happened.
    boost::asio::awaitable<void> wait(Ticket ticket);
    // Counts one publication and wakes every waiter.
    void notify_all();

  private:
    mutable std::mutex mutex_;
    Ticket published_ = 0;
    struct Waiter {
        boost::asio::any_io_executor executor;
        boost::asio::any_completion_handler<void()> handler;
    };
    std::vector<Waiter> waiters_;
};

// The newest published value behind a read-write lock, empty until the first publication,
// with the ready signal that each publication fires. Readers share the value; it is never
// copied and stays valid for as long as a reader holds it.
template <class T>
class SnapshotSlot {
  public:
    using Value = std::shared_ptr<const T>;

    // Replaces the content under the write lock, then wakes every waiter without the lock.
    void publish(Value value) {
        {
            std::unique_lock lock(mutex_);
            value_ = std::move(value);
        }
        ready_.notify_all();
    }

    // The current value, or null before the first publication; never waits.
    Value peek() const {
        std::shared_lock lock(mutex_);
        return value_;
    }

    // Waits for the first publication if there was none yet and gives the current value.
    boost::asio::awaitable<Value> current() {
        for (;;) {
            const auto ticket = ready_.take_ticket();
            if (Value value = peek()) co_return value;
            co_await ready_.wait(ticket);
        }
    }

    ReadySignal& ready() { return ready_; }

  private:
    mutable std::shared_mutex mutex_;
    Value value_;
    ReadySignal ready_;
};

}  // namespace karvo

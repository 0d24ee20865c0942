/*
 * Implements the ticket wake-up. A waiter whose ticket is already stale completes through a post;
 * otherwise it is queued with its executor until notify_all raises the count and posts every
 * queued handler.
 */
#include "src/runtime/snapshot_slot.hpp"

#include <boost/asio/async_result.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <utility>

namespace karvo {

namespace asio = boost::asio;

ReadySignal::~ReadySignal() = default;

ReadySignal::Ticket ReadySignal::take_ticket() const {
    std::lock_guard lock(mutex_);
    return published_;
}

asio::awaitable<void> ReadySignal::wait(Ticket ticket) {
    co_await asio::async_initiate<decltype(asio::use_awaitable), void()>(
        [this, ticket](auto handler) {
            std::unique_lock lock(mutex_);
            // Checked under the lock notify_all takes, so a publication cannot fall between this
            // check and the enqueue.
            if (published_ != ticket) {
                lock.unlock();
                // Completes through the waiter's own executor, never inline.
                asio::post(asio::get_associated_executor(handler), std::move(handler));
                return;
            }
            asio::any_io_executor ex = asio::get_associated_executor(handler);
            waiters_.push_back({std::move(ex), std::move(handler)});
        },
        asio::use_awaitable);
}

void ReadySignal::notify_all() {
    std::vector<Waiter> woken;
    {
        std::lock_guard lock(mutex_);
        ++published_;
        woken.swap(waiters_);
    }
    for (auto& w : woken)
        asio::post(w.executor, [h = std::move(w.handler)]() mutable { std::move(h)(); });
}

}  // namespace karvo

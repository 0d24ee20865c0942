/*
 * Implements the blocking and state-changing halves of Notify and ReadySignal: each takes the
 * shared state's mutex, changes or reads the epoch or flag, and wakes waiters through the wait
 * list.
 */
#include "src/async/notify.hpp"

namespace karvo {

bool NotifyTicket::notified() const {
    std::scoped_lock lock(state_->mutex);
    return state_->epoch != epoch_;
}

void NotifyTicket::wait_blocking() {
    std::unique_lock lock(state_->mutex);
    state_->waiters.wait_blocking(lock, [this] { return state_->epoch != epoch_; });
}

Notify::Notify() : state_(std::make_shared<detail::NotifyState>()) {}

NotifyTicket Notify::ticket() const {
    std::scoped_lock lock(state_->mutex);
    return NotifyTicket(state_, state_->epoch);
}

void Notify::notify_waiters() const {
    std::unique_lock lock(state_->mutex);
    // Raising the epoch under the lock lets a ticket taken earlier see this notification even when
    // it starts waiting afterwards.
    ++state_->epoch;
    state_->waiters.wake_all(lock);
}

ReadySignal::ReadySignal() : state_(std::make_shared<detail::ReadyState>()) {}

void ReadySignal::set() const {
    std::unique_lock lock(state_->mutex);
    // A repeat set returns early, waking nobody.
    if (state_->ready) return;
    state_->ready = true;
    state_->waiters.wake_all(lock);
}

bool ReadySignal::is_set() const {
    std::scoped_lock lock(state_->mutex);
    return state_->ready;
}

void ReadySignal::wait_blocking() const {
    std::unique_lock lock(state_->mutex);
    state_->waiters.wait_blocking(lock, [this] { return state_->ready; });
}

}  // namespace karvo

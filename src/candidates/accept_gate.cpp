/*
 * Keeps a set of busy candidate ids under a mutex. enter adds the id, or waits on the release
 * notifier and tries again. A Pass removes its id and wakes all waiters when it is destroyed.
 */
#include "src/candidates/accept_gate.hpp"

namespace karvo {

AcceptGates::Pass::~Pass() {
    // A moved-from Pass has empty gates_ and releases nothing.
    if (!gates_) return;
    {
        std::scoped_lock lock(gates_->mutex_);
        gates_->busy_.erase(id_);
    }
    gates_->released_.notify_waiters();
}

boost::asio::awaitable<std::optional<AcceptGates::Pass>> AcceptGates::enter(
    std::shared_ptr<AcceptGates> gates, std::int64_t id) {
    for (;;) {
        // The ticket is taken before the insert is tried, so a release that lands between a failed
        // insert and the wait still wakes this waiter.
        NotifyTicket ticket = gates->released_.ticket();
        bool entered = false;
        {
            std::scoped_lock lock(gates->mutex_);
            entered = gates->busy_.insert(id).second;
        }
        if (entered) co_return std::optional<Pass>(std::in_place, gates, id);
        if (!co_await ticket.wait()) co_return std::nullopt;
    }
}

}  // namespace karvo

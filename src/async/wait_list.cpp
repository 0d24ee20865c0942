#include "src/async/wait_list.hpp"

#include <algorithm>
#include <boost/asio/strand.hpp>

namespace karvo::detail {

boost::asio::any_io_executor batch_executor(const boost::asio::any_io_executor& executor) {
    using IoStrand = boost::asio::strand<boost::asio::io_context::executor_type>;
    using AnyStrand = boost::asio::strand<boost::asio::any_io_executor>;
    if (const IoStrand* strand = executor.target<IoStrand>()) return strand->get_inner_executor();
    if (const AnyStrand* strand = executor.target<AnyStrand>()) {
        return strand->get_inner_executor();
    }
    return executor;
}

void WaitList::park(ParkedWait wait) {
    parked_.push_back(std::move(wait));
}

std::optional<WakeFn> WaitList::take(std::uint64_t id) {
    const auto it = std::find_if(parked_.begin(), parked_.end(),
                                 [id](const ParkedWait& wait) { return wait.id == id; });
    if (it == parked_.end()) return std::nullopt;
    std::optional<WakeFn> wake(std::move(it->wake));
    parked_.erase(it);
    return wake;
}

void WaitList::wake_all(std::unique_lock<std::mutex>& lock) {
    std::vector<ParkedWait> woken;
    woken.swap(parked_);
    // They park again soon after: room for all at once instead of growing one by one.
    parked_.reserve(woken.size());
    blocked_.notify_all();
    lock.unlock();
    if (woken.empty()) return;
    if (woken.size() == 1) {
        woken.front().wake(boost::system::error_code{}, WakeVia::post);
        return;
    }
    // Posted, so no completion runs inside the waker; inside the batch each completion runs
    // at once on its own executor when that executor is free, without a post of its own.
    boost::asio::any_io_executor executor = woken.front().batch;
    boost::asio::post(executor, [woken = std::move(woken)]() mutable {
        for (ParkedWait& wait : woken) wait.wake(boost::system::error_code{}, WakeVia::dispatch);
    });
}

}  // namespace karvo::detail

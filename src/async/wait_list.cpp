#include "src/async/wait_list.hpp"

#include <algorithm>

namespace karvo::detail {

void WaitList::park(std::uint64_t id, WakeFn wake) {
    parked_.emplace_back(id, std::move(wake));
}

std::optional<WakeFn> WaitList::take(std::uint64_t id) {
    const auto it = std::find_if(parked_.begin(), parked_.end(),
                                 [id](const auto& entry) { return entry.first == id; });
    if (it == parked_.end()) return std::nullopt;
    std::optional<WakeFn> wake(std::move(it->second));
    parked_.erase(it);
    return wake;
}

void WaitList::wake_all(std::unique_lock<std::mutex>& lock) {
    std::vector<std::pair<std::uint64_t, WakeFn>> woken;
    woken.swap(parked_);
    blocked_.notify_all();
    lock.unlock();
    for (auto& [id, wake] : woken) wake(boost::system::error_code{});
}

}  // namespace karvo::detail

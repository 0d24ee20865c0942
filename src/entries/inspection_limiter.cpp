/*
 * The window is checked under recent_lock, but the semaphore is tried after the lock is released.
 * The start is therefore counted before a running place is sought, and the two bounds are checked
 * separately.
 */
#include "src/entries/inspection_limiter.hpp"

namespace karvo {

std::optional<InspectionPermit> acquire_inspection_permit(
    const std::shared_ptr<InspectionLimiter>& limiter, std::chrono::steady_clock::time_point now) {
    {
        std::scoped_lock lock(limiter->recent_lock);
        auto& recent = limiter->recent;
        while (!recent.empty() && now - recent.front() > InspectionLimiter::kWindow) {
            recent.pop_front();
        }
        if (recent.size() >= InspectionLimiter::kStartsPerWindow) return std::nullopt;
        recent.push_back(now);
    }
    if (!limiter->permits.try_acquire()) return std::nullopt;
    return InspectionPermit(limiter);
}

}  // namespace karvo

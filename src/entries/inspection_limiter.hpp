#pragma once

#include <chrono>
#include <cstddef>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <semaphore>

namespace karvo {

// Bounds page inspections: at most 30 starts counted within any 60 seconds and 2 running at
// once. A request over either bound is refused at once; nothing waits.
struct InspectionLimiter {
    static constexpr std::ptrdiff_t kRunning = 2;
    static constexpr std::size_t kStartsPerWindow = 30;
    static constexpr std::chrono::seconds kWindow{60};

    std::counting_semaphore<kRunning> permits{kRunning};
    std::mutex recent_lock;
    std::deque<std::chrono::steady_clock::time_point> recent;  // counted starts, oldest first
};

// One running inspection; dropping it gives the place back.
class InspectionPermit {
  public:
    explicit InspectionPermit(std::shared_ptr<InspectionLimiter> limiter)
        : limiter_(std::move(limiter)) {}
    InspectionPermit(InspectionPermit&&) noexcept = default;
    InspectionPermit& operator=(InspectionPermit&&) = delete;
    InspectionPermit(const InspectionPermit&) = delete;
    InspectionPermit& operator=(const InspectionPermit&) = delete;
    ~InspectionPermit() {
        if (limiter_) limiter_->permits.release();
    }

  private:
    std::shared_ptr<InspectionLimiter> limiter_;
};

// Forgets starts more than 60 s before `now` (a clock that went back counts as recent);
// refuses when 30 remain; otherwise counts this start, then takes a running place without
// waiting. A start refused for want of a place stays counted. Nothing means refused.
std::optional<InspectionPermit> acquire_inspection_permit(
    const std::shared_ptr<InspectionLimiter>& limiter,
    std::chrono::steady_clock::time_point now = std::chrono::steady_clock::now());

}  // namespace karvo

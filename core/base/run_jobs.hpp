#pragma once

#include <functional>
#include <span>

namespace karvo::core {

// Runs each job once and returns when every one has ended. The application may pass one that
// runs them at the same time on threads of its own: core starts none.
using RunJobs = std::function<void(std::span<const std::function<void()>> jobs)>;

// The jobs one after the other, in their order.
inline void run_in_turn(std::span<const std::function<void()>> jobs) {
    for (const auto& job : jobs) job();
}

}  // namespace karvo::core

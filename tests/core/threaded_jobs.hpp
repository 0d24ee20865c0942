#pragma once

#include <functional>
#include <span>
#include <thread>
#include <vector>

namespace karvo::core::testing {

// Runs each job on a thread of its own, as the application's runner does.
inline void on_threads(std::span<const std::function<void()>> jobs) {
    std::vector<std::thread> threads;
    for (const auto& job : jobs) threads.emplace_back(job);
    for (auto& thread : threads) thread.join();
}

}  // namespace karvo::core::testing

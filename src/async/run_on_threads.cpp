/*
 * Starts each job after the first on a thread of its own, runs the first job and then any job
 * whose thread could not start on the caller, and joins.
 */
#include "src/async/run_on_threads.hpp"

#include <system_error>
#include <thread>
#include <vector>

namespace karvo {

void run_on_threads(std::span<const std::function<void()>> jobs) {
    std::vector<std::thread> threads;
    std::vector<const std::function<void()>*> left;
    for (std::size_t i = 1; i < jobs.size(); ++i) {
        try {
            threads.emplace_back(jobs[i]);
        } catch (const std::system_error&) {
            // std::thread throws system_error when it cannot start a thread, so the job waits here
            // and runs inline after the first one.
            left.push_back(&jobs[i]);
        }
    }
    if (!jobs.empty()) jobs[0]();
    for (const auto* job : left) (*job)();
    for (auto& thread : threads) thread.join();
}

}  // namespace karvo

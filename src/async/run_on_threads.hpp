#pragma once

#include <functional>
#include <span>

namespace karvo {

// Runs the first job on the calling thread and each other one on a thread of its own, and
// returns when all have ended. A thread that cannot be started leaves its job to the caller.
void run_on_threads(std::span<const std::function<void()>> jobs);

}  // namespace karvo

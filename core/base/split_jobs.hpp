#pragma once

#include <algorithm>
#include <cstddef>
#include <functional>
#include <vector>

#include "core/base/run_jobs.hpp"

namespace karvo::core {

// Runs `each(i)` for every i in [0, count) as `parts` jobs of neighbouring indexes on `run`.
// `each` must be safe to call for different indexes at once.
template <class Each>
void run_split(const RunJobs& run, std::size_t count, std::size_t parts, Each each) {
    parts = std::max<std::size_t>(1, std::min(parts, count));
    std::vector<std::function<void()>> jobs;
    for (std::size_t part = 0; part < parts; ++part) {
        const std::size_t begin = count * part / parts;
        const std::size_t end = count * (part + 1) / parts;
        jobs.emplace_back([&each, begin, end] {
            for (std::size_t i = begin; i < end; ++i) each(i);
        });
    }
    run(jobs);
}

}  // namespace karvo::core

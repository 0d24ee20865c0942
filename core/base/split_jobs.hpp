#pragma once

#include <algorithm>
#include <cstddef>
#include <functional>
#include <vector>

#include "core/base/run_jobs.hpp"

namespace karvo::core {

// Runs `part(index, begin, end)` for each of `parts` ranges of neighbouring indexes that
// together cover [0, count), as jobs on `run`. Fewer parts are made when count is smaller (at
// least one). `part` must be safe to call for different ranges at once.
template <class Part>
void run_parts(const RunJobs& run, std::size_t count, std::size_t parts, Part part) {
    parts = std::max<std::size_t>(1, std::min(parts, count));
    std::vector<std::function<void()>> jobs;
    for (std::size_t index = 0; index < parts; ++index) {
        const std::size_t begin = count * index / parts;
        const std::size_t end = count * (index + 1) / parts;
        jobs.emplace_back([&part, index, begin, end] { part(index, begin, end); });
    }
    run(jobs);
}

// Runs `each(i)` for every i in [0, count) as `parts` jobs of neighbouring indexes on `run`.
// `each` must be safe to call for different indexes at once.
template <class Each>
void run_split(const RunJobs& run, std::size_t count, std::size_t parts, Each each) {
    run_parts(run, count, parts, [&each](std::size_t, std::size_t begin, std::size_t end) {
        for (std::size_t i = begin; i < end; ++i) each(i);
    });
}

// How many jobs a pass splits the work it makes ahead into, and how many items it makes ahead
// at a time (what it holds at once).
inline constexpr std::size_t kAheadParts = 4;
inline constexpr std::size_t kAheadWindow = 2048;

// For each window of up to kAheadWindow neighbouring indexes of [0, count): `ahead(i, slot)` for
// every index of the window as jobs of `run` (which may run them at once), then `apply(i, slot)`
// for each of them in order. `slot` is the index's place in its window.
template <class Ahead, class Apply>
void run_ahead_in_windows(const RunJobs& run, std::size_t count, Ahead ahead, Apply apply) {
    for (std::size_t first = 0; first < count; first += kAheadWindow) {
        const std::size_t size = std::min(kAheadWindow, count - first);
        run_split(run, size, kAheadParts, [&](std::size_t slot) { ahead(first + slot, slot); });
        for (std::size_t slot = 0; slot < size; ++slot) apply(first + slot, slot);
    }
}

}  // namespace karvo::core

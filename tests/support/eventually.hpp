#pragma once

#include <chrono>
#include <functional>
#include <thread>

namespace karvo::testing {

// Polls until `done` holds, for at most ten seconds: for work done on a thread of its own.
inline bool eventually(const std::function<bool()>& done) {
    for (int i = 0; i < 2000; ++i) {
        if (done()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return done();
}

}  // namespace karvo::testing

#pragma once

#include <mutex>
#include <utility>

namespace karvo {

// A value and the plain lock every user takes around it. Held only around synchronous work,
// never across a wait on the network, a timer or a channel.
template <class T>
struct Locked {
    explicit Locked(T v) : value(std::move(v)) {}

    std::mutex lock;
    T value;
};

}  // namespace karvo

#pragma once

#include <mutex>
#include <utility>

#include "src/async/oneshot.hpp"

namespace karvo {

// Several parties race to answer one receiver, from any thread: the first offer is sent, the
// later ones are dropped.
template <class T>
class FirstAnswer {
  public:
    explicit FirstAnswer(OneshotSender<T> sender) : sender_(std::move(sender)) {}

    void offer(T value) {
        std::scoped_lock lock(mutex_);
        sender_.send(std::move(value));
    }

  private:
    std::mutex mutex_;
    OneshotSender<T> sender_;
};

}  // namespace karvo

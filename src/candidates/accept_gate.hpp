#pragma once

#include <boost/asio/awaitable.hpp>
#include <cstdint>
#include <memory>
#include <mutex>
#include <set>

#include "src/async/notify.hpp"

namespace karvo {

// One accept at a time per candidate id. Waiting is awaitable, so no thread blocks and no
// mutex is held across a suspension.
class AcceptGates {
  public:
    // Released when destroyed.
    class Pass {
      public:
        Pass(std::shared_ptr<AcceptGates> gates, std::int64_t id)
            : gates_(std::move(gates)), id_(id) {}
        Pass(Pass&& other) noexcept : gates_(std::move(other.gates_)), id_(other.id_) {}
        Pass(const Pass&) = delete;
        Pass& operator=(const Pass&) = delete;
        Pass& operator=(Pass&&) = delete;
        ~Pass();

      private:
        std::shared_ptr<AcceptGates> gates_;
        std::int64_t id_;
    };

    // Waits until no other pass for `id` is held; empty when the wait was cancelled.
    static boost::asio::awaitable<std::optional<Pass>> enter(std::shared_ptr<AcceptGates> gates,
                                                             std::int64_t id);

  private:
    std::mutex mutex_;
    std::set<std::int64_t> busy_;
    Notify released_;
};

}  // namespace karvo

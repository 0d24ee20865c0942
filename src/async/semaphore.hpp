#pragma once

// A counting semaphore for coroutines on any number of threads: a buffered channel holding
// one token per free permit.

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/as_tuple.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/experimental/concurrent_channel.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/system/error_code.hpp>
#include <cstddef>
#include <memory>
#include <utility>

namespace karvo {

class AsyncSemaphore {
  public:
    AsyncSemaphore(boost::asio::any_io_executor executor, std::size_t permits)
        : tokens_(std::move(executor), permits) {
        for (std::size_t i = 0; i < permits; ++i) tokens_.try_send(boost::system::error_code{});
    }

    // Gives the permit back when dropped.
    class Permit {
      public:
        explicit Permit(AsyncSemaphore* owner) : owner_(owner) {}
        Permit(Permit&& other) noexcept : owner_(std::exchange(other.owner_, nullptr)) {}
        Permit& operator=(Permit&&) = delete;
        ~Permit() {
            if (owner_) owner_->tokens_.try_send(boost::system::error_code{});
        }

      private:
        AsyncSemaphore* owner_;
    };

    // Waits for a free permit.
    boost::asio::awaitable<Permit> acquire() {
        co_await tokens_.async_receive(boost::asio::as_tuple(boost::asio::use_awaitable));
        co_return Permit(this);
    }

  private:
    boost::asio::experimental::concurrent_channel<void(boost::system::error_code)> tokens_;
};

}  // namespace karvo

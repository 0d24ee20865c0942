#pragma once

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/as_tuple.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/bind_cancellation_slot.hpp>
#include <boost/asio/cancellation_signal.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "src/async/broadcast.hpp"
#include "src/http/body_stream.hpp"
#include "src/http/event_frames.hpp"
#include "src/http/http_message.hpp"

namespace karvo {

inline constexpr std::chrono::seconds kKeepAlivePeriod{15};

// An event stream's body: the first frame at once, then one frame per receive of the
// broadcast as `map` turns it into one, and the keep-alive frame whenever `keep_alive` has
// passed without any frame. The keep-alive clock starts when the body is created.
template <class T>
class EventStream final : public BodyStream {
  public:
    using Map = FrameStep (*)(const Received<T>&);

    EventStream(const boost::asio::any_io_executor& executor, std::string first_frame,
                BroadcastReceiver<T> receiver, Map map,
                std::chrono::steady_clock::duration keep_alive = kKeepAlivePeriod)
        : first_(std::move(first_frame)),
          receiver_(std::move(receiver)),
          map_(map),
          timer_(executor),
          period_(keep_alive),
          deadline_(std::chrono::steady_clock::now() + keep_alive) {}

    boost::asio::awaitable<std::optional<std::string>> next() override {
        namespace asio = boost::asio;
        // A cancelled wait ends the stream quietly instead of throwing at the next co_await.
        co_await asio::this_coro::throw_if_cancelled(false);
        const auto executor = co_await asio::this_coro::executor;
        for (;;) {
            if (std::optional<std::string> frame = next_ready()) co_return frame;
            if (ended_) co_return std::nullopt;
            if (std::chrono::steady_clock::now() >= deadline_) {
                deadline_ = std::chrono::steady_clock::now() + period_;
                co_return std::string(kKeepAliveFrame);
            }
            arm_keep_alive();
            // The wait ends on a message, on the keep-alive timer, or when the caller cancels.
            auto state = co_await asio::this_coro::cancellation_state;
            asio::cancellation_slot outer = state.slot();
            if (outer.is_connected()) {
                outer.assign([shared = shared_.get()](asio::cancellation_type type) {
                    shared->stop_wait.emit(type);
                });
            }
            shared_->waiting = true;
            co_await receiver_.async_wait(
                executor, asio::bind_cancellation_slot(shared_->stop_wait.slot(),
                                                       asio::as_tuple(asio::use_awaitable)));
            shared_->waiting = false;
            if (outer.is_connected()) outer.clear();
            state = co_await asio::this_coro::cancellation_state;
            if (state.cancelled() != asio::cancellation_type::none) co_return std::nullopt;
        }
    }

    std::optional<std::string> next_ready() override {
        if (first_) {
            std::optional<std::string> first = std::move(first_);
            first_.reset();
            return first;
        }
        while (!ended_) {
            if (taken_ == received_.size()) {
                // One lock for everything there is, not one per message.
                received_.clear();
                taken_ = 0;
                receiver_.try_recv_all(received_);
                if (received_.empty()) break;
            }
            FrameStep step = map_(received_[taken_++]);
            if (auto* frame = std::get_if<std::string>(&step)) {
                deadline_ = std::chrono::steady_clock::now() + period_;
                return std::move(*frame);
            }
            ended_ = std::holds_alternative<EndOfStream>(step);
        }
        return std::nullopt;
    }

  private:
    // What the keep-alive timer's handler may touch: it can run after the stream has gone.
    struct Shared {
        boost::asio::cancellation_signal stop_wait;
        bool waiting = false;  // a wait for the receiver is pending
        bool armed = false;    // the timer has a wait pending
    };

    // A frame moves the deadline without touching the timer: the timer is armed for the
    // deadline as it stands and, when it fires, ends the pending wait, after which `next`
    // sends the keep-alive or arms it again for the moved deadline. So a frame costs no timer
    // work, only one wake per period does.
    void arm_keep_alive() {
        if (shared_->armed) return;
        shared_->armed = true;
        timer_.expires_at(deadline_);
        timer_.async_wait([weak = std::weak_ptr<Shared>(shared_)](boost::system::error_code ec) {
            const std::shared_ptr<Shared> shared = weak.lock();
            if (!shared) return;
            shared->armed = false;
            if (!ec && shared->waiting) shared->stop_wait.emit(boost::asio::cancellation_type::total);
        });
    }

    std::optional<std::string> first_;
    BroadcastReceiver<T> receiver_;
    std::vector<Received<T>> received_;  // taken from the receiver, not yet mapped from `taken_`
    std::size_t taken_ = 0;
    Map map_;
    boost::asio::steady_timer timer_;
    std::chrono::steady_clock::duration period_;
    std::chrono::steady_clock::time_point deadline_;
    bool ended_ = false;
    std::shared_ptr<Shared> shared_ = std::make_shared<Shared>();
};

// 200 with "content-type" "text/event-stream" and "cache-control" "no-cache", its body sent
// frame by frame (chunked on HTTP/1.1).
Response event_stream_reply(std::shared_ptr<BodyStream> body);

}  // namespace karvo

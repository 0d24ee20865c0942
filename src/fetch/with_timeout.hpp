#pragma once

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <chrono>
#include <optional>
#include <utility>

namespace karvo {

// Runs `op` for at most `limit`. When the limit passes first the operation is cancelled (its
// socket operations end with operation_aborted) and the answer is nullopt. Callers on a
// multi-threaded executor run inside on_own_strand.
template <class T>
boost::asio::awaitable<std::optional<T>> with_timeout(boost::asio::awaitable<T> op,
                                                      std::chrono::steady_clock::duration limit) {
    using namespace boost::asio::experimental::awaitable_operators;
    boost::asio::steady_timer timer(co_await boost::asio::this_coro::executor, limit);
    auto expired = timer.async_wait(boost::asio::as_tuple(boost::asio::use_awaitable));
    auto race = std::move(op) || std::move(expired);
    auto got = co_await std::move(race);
    if (got.index() == 1) co_return std::nullopt;
    co_return std::move(std::get<0>(got));
}

// Runs `op` on a strand of its own. The races of with_timeout cancel the losing operation from
// the winner's completion, which must not run beside the operation on another thread.
template <class T>
boost::asio::awaitable<T> on_own_strand(boost::asio::awaitable<T> op) {
    auto strand = boost::asio::make_strand(co_await boost::asio::this_coro::executor);
    auto spawned = boost::asio::co_spawn(strand, std::move(op), boost::asio::use_awaitable);
    co_return co_await std::move(spawned);
}

}  // namespace karvo

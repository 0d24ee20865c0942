#pragma once

#include <boost/asio/awaitable.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <exception>
#include <functional>
#include <optional>
#include <utility>

namespace karvo::testing {

// Runs one coroutine to its end on a fresh io_context and gives its result.
template <class T>
T run_async(std::function<boost::asio::awaitable<T>()> make) {
    boost::asio::io_context ctx;
    std::optional<T> out;
    std::exception_ptr failure;
    boost::asio::co_spawn(
        ctx, [&]() -> boost::asio::awaitable<void> { out.emplace(co_await make()); },
        [&](std::exception_ptr e) { failure = e; });
    ctx.run();
    if (failure) std::rethrow_exception(failure);
    return std::move(*out);
}

}  // namespace karvo::testing

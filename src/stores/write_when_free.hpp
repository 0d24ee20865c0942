#pragma once

#include <boost/asio/awaitable.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <chrono>
#include <expected>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <type_traits>

#include "core/store/sqlite.hpp"
#include "src/stores/app_connection.hpp"

namespace karvo {

// How long a try waits between attempts at the database's write lock.
inline constexpr std::chrono::milliseconds kWriteRetryPause{20};

// Takes the database's write lock for the store's connection without waiting: a transaction
// that holds it, or the error (SQLITE_BUSY while another connection writes). The connection's
// own busy timeout is set back to `busy_timeout_ms` afterwards.
core::sqlite::Result<core::sqlite::Transaction> begin_write_now(core::sqlite::Connection& db,
                                                                int busy_timeout_ms);

// One try of `write(connection)` in a transaction that holds the database's write lock, on the
// store's connection under its lock; what it gives is committed unless it is an error. Nothing
// while another connection holds the write lock (SQLITE_BUSY), unless this is the last try:
// then the busy error is the result.
template <class Write>
auto try_write_now(LockedConnection& store, Write& write, int busy_timeout_ms, bool last_try)
    -> std::optional<std::invoke_result_t<Write&, core::sqlite::Connection&>> {
    using Out = std::invoke_result_t<Write&, core::sqlite::Connection&>;
    std::scoped_lock lock(store.lock);
    auto transaction = begin_write_now(store.connection, busy_timeout_ms);
    if (!transaction) {
        const bool busy = (transaction.error().code & 0xff) == SQLITE_BUSY;
        if (busy && !last_try) return std::nullopt;
        return Out(std::unexpect, std::move(transaction.error().message));
    }
    // An error leaves the transaction uncommitted, which rolls it back.
    Out out = write(store.connection);
    if (auto committed = out ? transaction->commit() : core::sqlite::Result<void>{}; !committed) {
        out = Out(std::unexpect, std::move(committed.error().message));
    }
    return out;
}

// Runs `write` as try_write_now does until a try is not turned away as busy. While another
// connection holds the write lock (a save of the whole world can take a second), the store's
// lock is let go between tries, so that its readers (every read answer takes it) go on
// meanwhile. After `busy_timeout_ms` of tries the busy error is the result. For a write that
// no person waits on.
template <class Write>
auto write_when_free(LockedConnection& store, Write write, int busy_timeout_ms)
    -> boost::asio::awaitable<std::invoke_result_t<Write&, core::sqlite::Connection&>> {
    const auto give_up =
        std::chrono::steady_clock::now() + std::chrono::milliseconds(busy_timeout_ms);
    boost::asio::steady_timer pause(co_await boost::asio::this_coro::executor);
    for (;;) {
        const bool last_try = std::chrono::steady_clock::now() >= give_up;
        if (auto out = try_write_now(store, write, busy_timeout_ms, last_try)) {
            co_return std::move(*out);
        }
        pause.expires_after(kWriteRetryPause);
        co_await pause.async_wait(boost::asio::use_awaitable);
    }
}

// The same for a thread that may block (the pool for blocking work): it sleeps between tries.
template <class Write>
auto write_when_free_blocking(LockedConnection& store, Write write, int busy_timeout_ms)
    -> std::invoke_result_t<Write&, core::sqlite::Connection&> {
    const auto give_up =
        std::chrono::steady_clock::now() + std::chrono::milliseconds(busy_timeout_ms);
    for (;;) {
        const bool last_try = std::chrono::steady_clock::now() >= give_up;
        if (auto out = try_write_now(store, write, busy_timeout_ms, last_try)) {
            return std::move(*out);
        }
        std::this_thread::sleep_for(kWriteRetryPause);
    }
}

}  // namespace karvo

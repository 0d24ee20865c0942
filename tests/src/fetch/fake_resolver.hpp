/*
 * Answers host lookups from a fixed map given at construction, so fetch tests can resolve names
 * without DNS. resolve first records the asked "host:port" under the mutex, then looks the host
 * up. A missing name or one marked to fail yields host_not_found, a positive delay waits on a
 * steady_timer bound to the calling coroutine's executor, and the listed address texts are parsed
 * in their listed order. asked() hands back a copy of that record, so a test can see which lookups
 * were made, including failed ones.
 */
#pragma once

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/error.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <chrono>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "src/fetch/resolver.hpp"

namespace karvo::testing {

// A resolver with fixed answers per host name; unknown names fail. An answer may be delayed.
class FakeResolver final : public Resolver {
  public:
    // fails is checked before delay and addresses, so a failing answer never waits and never
    // parses its addresses.
    struct Answer {
        std::vector<std::string> addresses;
        std::chrono::milliseconds delay{0};
        bool fails = false;
    };

    explicit FakeResolver(std::map<std::string, Answer> answers) : answers_(std::move(answers)) {}

    boost::asio::awaitable<std::expected<std::vector<core::IpAddr>, boost::system::error_code>>
    resolve(std::string host, std::uint16_t port) const override {
        {
            // resolve is const and may run on several coroutines at once, so the mutable record is
            // only touched under the lock; it is written before the lookup, so unknown names are
            // recorded too.
            std::scoped_lock lock(mutex_);
            asked_.push_back(host + ":" + std::to_string(port));
        }
        const auto it = answers_.find(host);
        if (it == answers_.end() || it->second.fails) {
            co_return std::unexpected(boost::asio::error::host_not_found);
        }
        // A zero delay skips the timer entirely and answers without suspending.
        if (it->second.delay.count() > 0) {
            boost::asio::steady_timer timer(co_await boost::asio::this_coro::executor,
                                            it->second.delay);
            auto [ec] =
                co_await timer.async_wait(boost::asio::as_tuple(boost::asio::use_awaitable));
            // A cancelled or failed wait is returned as the lookup error instead of the addresses.
            if (ec) co_return std::unexpected(ec);
        }
        std::vector<core::IpAddr> out;
        for (const std::string& text : it->second.addresses) {
            // Every address text in the map must parse, because value() is taken without a check.
            out.push_back(core::parse_ip_addr(text).value());
        }
        co_return out;
    }

    // Copies the record under the lock so the caller can read it while lookups continue.
    std::vector<std::string> asked() const {
        std::scoped_lock lock(mutex_);
        return asked_;
    }

  private:
    std::map<std::string, Answer> answers_;
    mutable std::mutex mutex_;
    mutable std::vector<std::string> asked_;
};

}  // namespace karvo::testing

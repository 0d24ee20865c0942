/*
 * Wires the release check to the real world and runs it. system_release_check_deps fills each
 * ReleaseCheckDeps function with the live fetch, a steady timer, OpenSSL random bytes, the system
 * clock and stdout. update_check_loop then sets the release cells once, builds the request a
 * single time and repeats sleep, fetch, filter and record.
 */
#include "src/update/update_check_loop.hpp"

#include <openssl/rand.h>

#include <array>
#include <boost/asio/as_tuple.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <cstdio>
#include <cstring>
#include <mutex>

#include "src/update/instance_id.hpp"
#include "src/update/release_cells.hpp"
#include "src/update/release_check.hpp"
#include "src/update/update_offer.hpp"

namespace karvo {

namespace asio = boost::asio;

ReleaseCheckDeps system_release_check_deps(FetchContext fetch_ctx) {
    ReleaseCheckDeps deps;
    deps.fetch = [ctx = std::move(fetch_ctx)](
                     std::string url, std::vector<std::pair<std::string, std::string>> headers)
        -> asio::awaitable<FetchResult> {
        co_return co_await fetch_text(ctx, std::move(url), std::move(headers));
    };
    deps.sleep = [](std::chrono::seconds wait) -> asio::awaitable<bool> {
        asio::steady_timer timer(co_await asio::this_coro::executor, wait);
        // as_tuple keeps a timer error, such as cancellation, from throwing; the sleep still
        // reports true.
        co_await timer.async_wait(asio::as_tuple(asio::use_awaitable));
        co_return true;
    };
    deps.random = []() -> std::optional<std::uint64_t> {
        std::array<unsigned char, 8> bytes{};
        // RAND_bytes reports success with 1; any other result leaves the delay to the clock
        // fallback.
        if (RAND_bytes(bytes.data(), static_cast<int>(bytes.size())) != 1) return std::nullopt;
        std::uint64_t r = 0;
        // Host byte order; any order serves for the modulus.
        std::memcpy(&r, bytes.data(), sizeof r);
        return r;
    };
    deps.clock_nanos = []() -> std::uint32_t {
        const auto since = std::chrono::system_clock::now().time_since_epoch();
        // A clock before the epoch yields 0 rather than a negative remainder.
        if (since.count() < 0) return 0;
        return static_cast<std::uint32_t>(
            std::chrono::duration_cast<std::chrono::nanoseconds>(since).count() % 1'000'000'000);
    };
    deps.print = [](std::string_view line) {
        std::fwrite(line.data(), 1, line.size(), stdout);
        std::fflush(stdout);
    };
    return deps;
}

asio::awaitable<void> update_check_loop(std::filesystem::path data_dir, std::string release_base,
                                        bool instance_ping, ReleaseCheckDeps deps) {
    std::optional<std::string> instance;
    if (instance_ping) instance = instance_identifier(data_dir);
    // Set before the first wait, so release_cells answers from this point on; values from a second
    // loop would be ignored.
    set_release_cells(data_dir, release_base);
    const ReleaseRequest request = release_request(release_base, instance);

    std::chrono::seconds wait(30);
    for (;;) {
        if (!co_await deps.sleep(wait)) co_return;
        const FetchResult result = co_await deps.fetch(request.url, request.headers);
        if (auto announced = announced_version(result)) {
            const auto newer = newer_version(*announced);
            std::optional<std::string> line;
            {
                auto& offer = update_offer();
                // The lock covers only the record; printing happens after it is released.
                std::scoped_lock lock(offer.lock);
                line = record_check(offer.value, newer);
            }
            if (line) deps.print(*line);
        }
        wait = next_check_delay(deps.random(), deps.clock_nanos());
    }
}

}  // namespace karvo

#pragma once

#include <boost/asio/awaitable.hpp>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "src/fetch/fetch.hpp"
#include "src/fetch/fetch_context.hpp"

namespace karvo {

// What the release check does to the world outside it, so that tests can stand in for each.
struct ReleaseCheckDeps {
    std::function<boost::asio::awaitable<FetchResult>(
        std::string url, std::vector<std::pair<std::string, std::string>> headers)>
        fetch;
    // Waits; false ends the loop (only a test's stand-in ever says so).
    std::function<boost::asio::awaitable<bool>(std::chrono::seconds)> sleep;
    std::function<std::optional<std::uint64_t>()> random;  // eight random bytes, if any
    std::function<std::uint32_t()> clock_nanos;            // of the real-time clock
    std::function<void(std::string_view)> print;           // a status line to standard output
};

// The real fetch (fetch_text), timers, random source, clock and standard output.
ReleaseCheckDeps system_release_check_deps(FetchContext fetch_ctx);

// The background release check: settles the instance identifier (none when `instance_ping`
// is false: no header, no file), sets the release cells, then asks the release server 30 s
// later and every 3 to 12 hours after, recording each usable answer in the update offer.
// Failed checks change nothing and say nothing.
boost::asio::awaitable<void> update_check_loop(std::filesystem::path data_dir,
                                               std::string release_base, bool instance_ping,
                                               ReleaseCheckDeps deps);

}  // namespace karvo

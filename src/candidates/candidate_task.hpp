#pragma once

// The one background task that finds candidates: daily or requested sweeps of the local
// networks, and probe passes over the known hosts.

#include <boost/asio/awaitable.hpp>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "core/base/ip_addr.hpp"
#include "core/base/timestamp.hpp"
#include "core/facts/route_table.hpp"
#include "src/actor/world_messages.hpp"
#include "src/async/channel.hpp"
#include "src/candidates/candidates_state.hpp"
#include "src/candidates/lan_networks.hpp"
#include "src/candidates/sweep_time.hpp"
#include "src/fetch/fetch_context.hpp"

namespace karvo {

struct CandidateTaskDeps {
    ChannelSender<WorldMessage> world_tx;
    SharedCandidates candidates;
    FetchContext fetch_ctx;
    std::function<std::vector<core::RouteRow>()> routes;
    ZoneOffset zone;
    std::function<core::Timestamp()> clock;                 // UTC now
    std::function<std::chrono::milliseconds()> probe_wait;  // each probe's random wait
    std::chrono::steady_clock::duration tick_period = std::chrono::seconds(30);
    std::chrono::steady_clock::duration pass_interval = std::chrono::seconds(900);
    std::chrono::steady_clock::duration settle = std::chrono::seconds(40);
};

// The service's own: the kernel's routes, the server's zone, the system clock and random waits.
CandidateTaskDeps system_candidate_task_deps(ChannelSender<WorldMessage> world_tx,
                                             SharedCandidates candidates, FetchContext fetch_ctx);

// The failures of one endpoint and when it may be probed again.
struct ProbeBackoff {
    std::uint32_t failures = 0;
    std::optional<core::Timestamp> retry_after;
};
using BackoffKey = std::pair<core::IpAddr, std::uint16_t>;
using BackoffMap = std::map<BackoffKey, ProbeBackoff>;

// Counts one more failure: the next try waits min(15 * 2^min(failures, 10), 1440) minutes.
void note_probe_failure(BackoffMap& backoff, const BackoffKey& key, const core::Timestamp& now);

// The addresses of one sweep, each once: those of the networks on an interface, and those of
// routed ones.
struct SweepAddresses {
    std::vector<core::IpAddr> local;
    std::vector<core::IpAddr> routed;
};
// The sweepable networks the ranges select (all of them when absent), their LAN addresses from
// network + 1 to broadcast - 1.
SweepAddresses sweep_addresses(std::span<const LanNetwork> networks,
                               const std::optional<std::vector<std::string>>& ranges,
                               OwnAddresses own, bool allow_loopback);

// Never returns.
boost::asio::awaitable<void> run_candidate_task(CandidateTaskDeps deps);

}  // namespace karvo

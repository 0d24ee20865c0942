#include "src/candidates/candidate_task.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <atomic>
#include <boost/asio/as_tuple.hpp>
#include <boost/asio/buffer.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/experimental/concurrent_channel.hpp>
#include <boost/asio/ip/udp.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <cstdio>
#include <exception>
#include <mutex>
#include <set>
#include <unordered_set>

#include "src/actor/world_snapshot.hpp"
#include "src/async/interval.hpp"
#include "src/async/oneshot.hpp"
#include "src/candidates/candidate_rows.hpp"
#include "src/candidates/candidate_settings_store.hpp"
#include "src/candidates/endpoint_probe.hpp"
#include "src/candidates/page_signature.hpp"
#include "src/candidates/probe_record.hpp"
#include "src/fetch/address_class.hpp"
#include "src/platform/close_on_exec.hpp"
#include "src/platform/read_routes.hpp"

namespace karvo {

namespace asio = boost::asio;
using namespace std::chrono_literals;
using SteadyClock = std::chrono::steady_clock;

namespace {

constexpr std::size_t kProbeLimit = 4;   // probes, each with its wait, at once
constexpr std::size_t kKnockLimit = 32;  // hosts knocked at once
constexpr auto kArpPace = 10ms;
constexpr auto kSettleStep = 500ms;

OwnAddresses own_addresses(const FetchContext& ctx) {
    if (!ctx.own_addrs) return {};
    return *ctx.own_addrs;
}

asio::awaitable<void> sleep_for(SteadyClock::duration duration) {
    asio::steady_timer timer(co_await asio::this_coro::executor, duration);
    co_await timer.async_wait(asio::as_tuple(asio::use_awaitable));
}

// Runs `make(i)` for every i below `count`, at most `limit` at a time: `limit` workers, each on
// a strand of its own, take the next index until none is left, so nothing ever waits for a
// turn. Each result goes to `on_result` as it comes, in order of completion; a task that throws
// gives none. `make` is copied into every worker and must own what it reads. The results pass
// through an io channel, so that a pass cut short by a stopped io_context leaves nothing behind.
// Both functions come by reference: the compiler destroys a temporary of a co_await expression
// twice when the coroutine is destroyed while suspended in it, so callers name them instead.
template <class T, class Make, class OnResult>
asio::awaitable<void> run_all(std::size_t count, std::size_t limit, const Make& make,
                              const OnResult& on_result) {
    if (count == 0) co_return;
    auto executor = co_await asio::this_coro::executor;
    using Results =
        asio::experimental::concurrent_channel<void(boost::system::error_code, std::optional<T>)>;
    auto results = std::make_shared<Results>(executor, count);
    auto next = std::make_shared<std::atomic<std::size_t>>(0);
    const std::size_t workers = std::min(count, std::max<std::size_t>(limit, 1));
    for (std::size_t w = 0; w < workers; ++w) {
        asio::co_spawn(
            asio::make_strand(executor),
            [count, make, results, next]() -> asio::awaitable<void> {
                for (std::size_t i = next->fetch_add(1); i < count; i = next->fetch_add(1)) {
                    std::optional<T> got;
                    try {
                        got = co_await make(i);
                    } catch (...) {
                        got.reset();
                    }
                    results->try_send(boost::system::error_code{}, std::move(got));
                }
            },
            asio::detached);
    }
    for (std::size_t i = 0; i < count; ++i) {
        auto [ec, got] = co_await results->async_receive(asio::as_tuple(asio::use_awaitable));
        if (ec) break;
        on_result(std::move(got));
    }
}

class CandidateTask {
  public:
    explicit CandidateTask(CandidateTaskDeps deps) : deps_(std::move(deps)) {}

    asio::awaitable<void> run() {
        Interval interval(co_await asio::this_coro::executor, deps_.tick_period,
                          FirstTick::at_once);
        while (co_await interval.tick()) co_await tick();
    }

  private:
    asio::awaitable<void> tick() {
        core::CandidateSettings settings;
        {
            std::scoped_lock lock(deps_.candidates->lock);
            settings = load_candidate_settings(deps_.candidates->connection);
        }
        const core::Timestamp now = deps_.clock();
        if (!plan_seen_ || *plan_seen_ != settings.sweep) {
            next_sweep_ = next_sweep_time(settings.sweep, now, deps_.zone);
            plan_seen_ = settings.sweep;
        }
        bool due = false;
        if (next_sweep_ && now >= *next_sweep_) {
            due = true;
            next_sweep_ = next_sweep_time(settings.sweep, now, deps_.zone);
        }
        bool requested = false;
        {
            std::scoped_lock lock(deps_.candidates->lock);
            requested = std::exchange(deps_.candidates->sweep_requested, false);
        }
        if (!settings.enabled) {
            last_pass_.reset();
            co_return;
        }
        if (requested || due) co_await sweep(settings);
        if (!last_pass_ || SteadyClock::now() - *last_pass_ >= deps_.pass_interval) {
            co_await probe_pass(settings);
        }
    }

    asio::awaitable<void> sweep(const core::CandidateSettings& settings) {
        const OwnAddresses own = own_addresses(deps_.fetch_ctx);
        const bool loopback = deps_.fetch_ctx.allow_loopback;
        const auto networks = listed_networks(deps_.routes(), own, loopback, settings.sweep.list);
        const SweepAddresses addresses =
            sweep_addresses(networks, settings.sweep.ranges, own, loopback);

        auto progress =
            std::make_shared<SweepProgress>(addresses.local.size() + addresses.routed.size());
        {
            std::scoped_lock lock(deps_.candidates->lock);
            deps_.candidates->sweep_running = true;
            deps_.candidates->current_sweep.emplace(deps_.clock(), progress);
        }

        const std::uint64_t sent = co_await arp_phase(addresses.local, *progress);

        progress->phase = SweepPhase::Knock;
        std::set<core::IpAddr> answered;
        auto ports = std::make_shared<const std::vector<std::uint16_t>>(settings.ports);
        auto routed = std::make_shared<const std::vector<core::IpAddr>>(addresses.routed);
        const auto knock = [routed, ports, progress](std::size_t i) {
            return candidate_probe::sweep_host((*routed)[i], ports, progress);
        };
        const auto count = [&](std::optional<std::optional<core::IpAddr>> result) {
            progress->done += 1;
            if (result && *result) {
                progress->found += 1;
                answered.insert(**result);
            }
        };
        co_await run_all<std::optional<core::IpAddr>>(routed->size(), kKnockLimit, knock, count);

        {
            // Readers copy the progress under this lock: a sweep shown settling has its
            // results recorded.
            std::scoped_lock lock(deps_.candidates->lock);
            if (!progress->cancelled.load()) {
                deps_.candidates->last_sweep_at = deps_.clock();
                deps_.candidates->last_sweep_addresses = addresses.routed.size() + sent;
                deps_.candidates->routed_hosts = std::move(answered);
            }
            progress->phase = SweepPhase::Settle;
        }
        const auto settle_end = SteadyClock::now() + deps_.settle;
        while (!progress->cancelled.load() && SteadyClock::now() < settle_end) {
            co_await sleep_for(
                std::min<SteadyClock::duration>(kSettleStep, settle_end - SteadyClock::now()));
        }
        {
            std::scoped_lock lock(deps_.candidates->lock);
            deps_.candidates->sweep_running = false;
            deps_.candidates->current_sweep.reset();
        }
        last_pass_.reset();
    }

    // One empty datagram to port 9 of each address, so that the kernel resolves it on the
    // link and the neighbour table learns every live host. The count of datagrams sent.
    asio::awaitable<std::uint64_t> arp_phase(const std::vector<core::IpAddr>& addresses,
                                             SweepProgress& progress) {
        asio::ip::udp::socket socket(co_await asio::this_coro::executor);
        boost::system::error_code ec;
        socket.open(asio::ip::udp::v4(), ec);
        if (!ec) {
            set_close_on_exec(socket.native_handle());
            socket.bind({asio::ip::address_v4::any(), 0}, ec);
        }
        if (ec) co_return 0;
        std::uint64_t sent = 0;
        Interval pace(co_await asio::this_coro::executor, kArpPace, FirstTick::at_once);
        for (const core::IpAddr& address : addresses) {
            if (progress.cancelled.load()) break;
            if (!co_await pace.tick()) break;
            progress.done += 1;
            boost::system::error_code send_error;
            socket.send_to(asio::const_buffer(nullptr, 0), {to_asio_address(address), 9}, 0,
                           send_error);
            if (!send_error) ++sent;
        }
        co_return sent;
    }

    asio::awaitable<void> probe_pass(const core::CandidateSettings& settings) {
        last_pass_ = SteadyClock::now();
        auto [reply_tx, reply_rx] = make_oneshot<std::shared_ptr<const WorldSnapshot>>();
        if (!deps_.world_tx.send(WorldMessage{WorldMessage::Snapshot{std::move(reply_tx)}})) {
            co_return;
        }
        std::optional<std::shared_ptr<const WorldSnapshot>> snapshot = co_await reply_rx.recv();
        if (!snapshot || !*snapshot) co_return;

        const core::Timestamp now = deps_.clock();
        EndpointSet decided;
        std::set<core::IpAddr> routed;
        {
            std::scoped_lock lock(deps_.candidates->lock);
            if (auto rows = decided_endpoints(deps_.candidates->connection)) {
                decided = std::move(*rows);
            }
            routed = deps_.candidates->routed_hosts;
        }
        std::vector<ProbeTarget> targets = plan_probe_targets(
            (*snapshot)->world, own_addresses(deps_.fetch_ctx), deps_.fetch_ctx.allow_loopback,
            settings.ports, decided, routed, now);
        std::erase_if(targets, [&](const ProbeTarget& target) {
            const auto entry = backoff_.find({target.address, target.port});
            return entry != backoff_.end() && entry->second.retry_after &&
                   *entry->second.retry_after > now;
        });

        auto planned = std::make_shared<const std::vector<ProbeTarget>>(std::move(targets));
        bool any_success = false;
        const auto probe = [planned, ctx = deps_.fetch_ctx,
                            wait = deps_.probe_wait](std::size_t i) {
            return candidate_probe::probe_candidate_endpoint((*planned)[i], ctx, wait());
        };
        const auto take = [&](std::optional<candidate_probe::ProbeOutcome> outcome) {
            if (outcome) any_success = handle_outcome(*outcome) || any_success;
        };
        co_await run_all<candidate_probe::ProbeOutcome>(planned->size(), kProbeLimit, probe, take);
        if (any_success) deps_.world_tx.send(WorldMessage{WorldMessage::Refresh{}});
    }

    // True for a success, whether or not its record could be written.
    bool handle_outcome(const candidate_probe::ProbeOutcome& outcome) {
        const core::Timestamp now = deps_.clock();
        const BackoffKey key{outcome.address, outcome.port};
        const std::string address = core::ip_text(outcome.address);
        if (const auto* failed = std::get_if<candidate_probe::Failed>(&outcome.result)) {
            note_probe_failure(backoff_, key, now);
            std::scoped_lock lock(deps_.candidates->lock);
            record_probe_failure(deps_.candidates->connection, address, outcome.port,
                                 fetch_error_code(failed->kind), now);
            return false;
        }
        backoff_.erase(key);
        ProbeSuccess success;
        success.host_mac = outcome.host_mac;
        success.address = address;
        success.port = outcome.port;
        success.at = now;
        std::optional<PageSignature> signature;
        if (const auto* page = std::get_if<candidate_probe::Page>(&outcome.result)) {
            signature = page_signature(page->page);
            success.scheme = page->scheme;
            success.title = signature->title;
            success.server = signature->server;
        } else {
            const auto& service = std::get<candidate_probe::Service>(outcome.result);
            success.scheme = service.scheme;
            success.server = service.banner;
        }
        std::scoped_lock lock(deps_.candidates->lock);
        const auto id = record_probe_success(deps_.candidates->connection, success);
        if (!id) {
            const std::string line = fmt::format("candidates: {}\n", id.error());
            std::fwrite(line.data(), 1, line.size(), stderr);
            return true;
        }
        if (signature) cache_page_signature(*deps_.candidates, *id, std::move(*signature), now);
        return true;
    }

    CandidateTaskDeps deps_;
    std::optional<core::SweepPlan> plan_seen_;
    std::optional<core::Timestamp> next_sweep_;
    std::optional<SteadyClock::time_point> last_pass_;
    BackoffMap backoff_;
};

}  // namespace

CandidateTaskDeps system_candidate_task_deps(ChannelSender<WorldMessage> world_tx,
                                             SharedCandidates candidates, FetchContext fetch_ctx) {
    CandidateTaskDeps deps;
    deps.world_tx = std::move(world_tx);
    deps.candidates = std::move(candidates);
    deps.fetch_ctx = std::move(fetch_ctx);
    deps.routes = [] { return read_routes(); };
    deps.zone = system_zone_offset();
    deps.clock = [] { return core::Timestamp::now(); };
    deps.probe_wait = [] { return candidate_probe::random_probe_wait(); };
    return deps;
}

void note_probe_failure(BackoffMap& backoff, const BackoffKey& key, const core::Timestamp& now) {
    ProbeBackoff& entry = backoff[key];
    if (entry.failures != UINT32_MAX) ++entry.failures;
    const std::uint32_t doublings = std::min<std::uint32_t>(entry.failures, 10);
    const std::int64_t minutes = std::min<std::int64_t>(15LL << doublings, 1440);
    entry.retry_after = now.plus_seconds(minutes * 60);
}

SweepAddresses sweep_addresses(std::span<const LanNetwork> networks,
                               const std::optional<std::vector<std::string>>& ranges,
                               OwnAddresses own, bool allow_loopback) {
    SweepAddresses out;
    std::set<core::IpAddr> kept;
    for (const LanNetwork& network : networks) {
        if (!network.sweepable) continue;
        if (ranges && std::ranges::find(*ranges, network.cidr) == ranges->end()) continue;
        const auto cidr = parse_cidr(network.cidr);
        if (!cidr || cidr->netmask >= 0xfffffffeU) continue;
        const std::uint32_t host_part = ~cidr->netmask;
        for (std::uint32_t host = 1; host < host_part; ++host) {
            const core::IpAddr address = core::IpAddr::v4(ipv4_octets(cidr->network | host));
            if (classify_address(own, allow_loopback, address) != AddressClass::Lan) continue;
            if (!kept.insert(address).second) continue;
            (network.routed ? out.routed : out.local).push_back(address);
        }
    }
    return out;
}

asio::awaitable<void> run_candidate_task(CandidateTaskDeps deps) {
    CandidateTask task(std::move(deps));
    co_await task.run();
}

}  // namespace karvo

#include "src/candidates/settings_routes.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <mutex>
#include <set>
#include <utility>

#include "src/candidates/candidate_errors.hpp"
#include "src/candidates/candidate_rows.hpp"
#include "src/candidates/candidate_settings_store.hpp"
#include "src/candidates/probe_plan.hpp"
#include "src/http/json_reply.hpp"
#include "src/platform/read_routes.hpp"

namespace karvo {
namespace {

constexpr std::size_t kMaxRanges = 16;

OwnAddresses own_addresses_of(const FetchContext& ctx) {
    if (!ctx.own_addrs) return {};
    return *ctx.own_addrs;
}

std::string_view phase_word(SweepPhase phase) {
    switch (phase) {
        case SweepPhase::Arp:
            return "arp";
        case SweepPhase::Knock:
            return "knock";
        default:
            return "settle";
    }
}

JsonValue texts_or_null(const std::optional<std::vector<std::string>>& texts) {
    if (!texts) return nullptr;
    return *texts;
}

JsonValue progress_json(const core::Timestamp& started, const SweepProgress& progress,
                        const core::Timestamp& now) {
    const SweepPhase phase = progress.phase.load();
    const std::uint64_t total = progress.total;
    const std::uint64_t done = std::min(progress.done.load(), total);
    JsonValue out = JsonValue::object();
    out["phase"] = phase_word(phase);
    out["total"] = total;
    out["done"] = done;
    out["found"] = progress.found.load();
    out["started_at"] = json_time_seconds_text(started);
    out["remaining_secs"] = nullptr;
    const std::int64_t elapsed = now.seconds_since(started);
    if (phase != SweepPhase::Settle && done > 0 && done < total && elapsed >= 10) {
        out["remaining_secs"] = static_cast<std::uint64_t>(elapsed) * (total - done) / done;
    }
    return out;
}

// What the view copies under the lock.
struct SharedCopy {
    core::CandidateSettings settings;
    EndpointSet decided;
    std::set<core::IpAddr> routed_hosts;
    JsonValue sweep;
};

SharedCopy copy_shared(CandidatesState& state, const ZoneOffset& zone, const core::Timestamp& now) {
    SharedCopy out;
    std::scoped_lock lock(state.lock);
    out.settings = load_candidate_settings(state.connection);
    if (auto decided = decided_endpoints(state.connection)) out.decided = std::move(*decided);
    out.routed_hosts = state.routed_hosts;
    const core::SweepPlan& plan = out.settings.sweep;
    JsonValue sweep = JsonValue::object();
    sweep["enabled"] = plan.enabled;
    sweep["at"] = plan.at;
    sweep["list"] = texts_or_null(plan.list);
    sweep["ranges"] = texts_or_null(plan.ranges);
    sweep["routed_hosts"] = state.routed_hosts.size();
    sweep["running"] = state.sweep_running;
    sweep["requested"] = state.sweep_requested;
    sweep["progress"] = nullptr;
    if (state.current_sweep && state.current_sweep->second) {
        sweep["progress"] =
            progress_json(state.current_sweep->first, *state.current_sweep->second, now);
    }
    sweep["last_at"] = nullptr;
    sweep["last_addresses"] = nullptr;
    if (state.last_sweep_at) {
        sweep["last_at"] = json_time_seconds_text(*state.last_sweep_at);
        sweep["last_addresses"] = state.last_sweep_addresses;
    }
    sweep["next_at"] = nullptr;
    if (out.settings.enabled) {
        if (const auto next = next_sweep_time(plan, now, zone)) {
            sweep["next_at"] = local_time_text(*next, zone);
        }
    }
    out.sweep = std::move(sweep);
    return out;
}

std::uint64_t ceil_div(std::uint64_t a, std::uint64_t b) {
    return a / b + (a % b != 0 ? 1 : 0);
}

}  // namespace

SettingsRouteDeps system_settings_route_deps(SharedCandidates candidates,
                                             std::shared_ptr<WorldSnapshotSlot> snapshot_slot,
                                             FetchContext fetch_ctx) {
    return SettingsRouteDeps{std::move(candidates), std::move(snapshot_slot), std::move(fetch_ctx),
                             [] { return read_routes(); }, system_zone_offset()};
}

std::expected<std::vector<std::string>, std::string> validate_sweep_list(
    const std::vector<std::string>& texts, std::span<const core::RouteRow> routes, OwnAddresses own,
    bool allow_loopback) {
    std::vector<std::string> kept;
    for (const std::string& text : texts) {
        const auto cidr = parse_cidr(text);
        if (!cidr)
            return std::unexpected(fmt::format("{} 不是 CIDR 写法，例如 192.168.1.0/24", text));
        if (std::ranges::find(kept, cidr->text) == kept.end()) kept.push_back(cidr->text);
    }
    if (kept.size() > kMaxRanges) {
        return std::unexpected(fmt::format("扫描范围最多 {} 个网段", kMaxRanges));
    }
    for (const LanNetwork& network : listed_networks(routes, own, allow_loopback, kept)) {
        if (network.sweepable) continue;
        if (network.routed && network.size >= 4095 && network.size <= 65534) {
            return std::unexpected(fmt::format("{}：经路由的网段最大 /20", network.cidr));
        }
        return std::unexpected(
            fmt::format("{}：只能扫私有网段，大小在 /30 到 /16 之间", network.cidr));
    }
    return kept;
}

JsonValue candidate_settings_view(const SettingsRouteDeps& deps, const core::World& world) {
    const core::Timestamp now = core::Timestamp::now();
    SharedCopy shared = copy_shared(*deps.candidates, deps.zone, now);
    const core::CandidateSettings& settings = shared.settings;
    const OwnAddresses own = own_addresses_of(deps.fetch_ctx);
    const bool loopback = deps.fetch_ctx.allow_loopback;
    const std::vector<core::RouteRow> routes = deps.routes();

    const auto shown = listed_networks(routes, own, loopback, settings.sweep.list);
    const auto& ranges = settings.sweep.ranges;
    const std::uint64_t port_count = std::max<std::uint64_t>(settings.ports.size(), 1);
    JsonValue shown_json = JsonValue::array();
    for (const LanNetwork& network : shown) {
        JsonValue item = lan_network_json(network);
        item["selected"] = network.sweepable &&
                           (!ranges || std::ranges::find(*ranges, network.cidr) != ranges->end());
        item["estimate_secs"] =
            network.routed ? ceil_div(network.size * port_count, 32) : ceil_div(network.size, 100);
        shown_json.push_back(std::move(item));
    }
    JsonValue suggestions = JsonValue::array();
    for (const LanNetwork& network : detected_networks(routes, own, loopback)) {
        if (!network.sweepable) continue;
        const bool is_shown = std::ranges::any_of(
            shown, [&](const LanNetwork& entry) { return entry.cidr == network.cidr; });
        if (!is_shown) suggestions.push_back(lan_network_json(network));
    }

    const auto targets = plan_probe_targets(world, own, loopback, settings.ports, shared.decided,
                                            shared.routed_hosts, now);
    std::set<core::IpAddr> hosts;
    for (const ProbeTarget& target : targets) hosts.insert(target.address);

    JsonValue out = JsonValue::object();
    out["enabled"] = settings.enabled;
    out["ports"] = settings.ports;
    out["default_ports"] = DEFAULT_PORTS;
    out["hosts"] = hosts.size();
    out["targets"] = targets.size();
    out["sweep"] = std::move(shared.sweep);
    out["ranges"] = std::move(shown_json);
    out["suggestions"] = std::move(suggestions);
    out["max_ranges"] = kMaxRanges;
    out["rate"] = 100;
    out["utc_offset_minutes"] = deps.zone(now.seconds) / 60;
    return out;
}

boost::asio::awaitable<Response> get_candidate_settings(SettingsRouteDeps deps) {
    const auto snapshot = co_await current_world_snapshot(*deps.snapshot_slot);
    co_return json_reply(200, candidate_settings_view(deps, snapshot->world));
}

boost::asio::awaitable<Response> put_candidate_settings(SettingsRouteDeps deps, std::string body) {
    auto parsed = core::deserialize_candidate_settings(body);
    if (!parsed) co_return candidate_error(400, "bad_request", "需要 enabled 和 ports");
    core::CandidateSettings settings = std::move(*parsed);

    std::ranges::sort(settings.ports);
    const auto [first, last] = std::ranges::unique(settings.ports);
    settings.ports.erase(first, last);
    if (settings.ports.empty() || settings.ports.size() > 32 || settings.ports.front() == 0) {
        co_return candidate_error(400, "bad_ports", "端口需要 1–32 个，范围 1–65535");
    }
    if (!parse_sweep_time(settings.sweep.at)) {
        co_return candidate_error(400, "bad_time", "扫描时间需要 HH:MM");
    }
    if (settings.sweep.list) {
        auto kept =
            validate_sweep_list(*settings.sweep.list, deps.routes(), own_addresses_of(deps.fetch_ctx),
                                deps.fetch_ctx.allow_loopback);
        if (!kept) co_return candidate_error(400, "bad_list", kept.error());
        settings.sweep.list = std::move(*kept);
    }
    if (auto& ranges = settings.sweep.ranges) {
        for (std::string& text : *ranges) {
            if (const auto cidr = parse_cidr(text)) text = cidr->text;
        }
        std::ranges::sort(*ranges);
        const auto [dup, end] = std::ranges::unique(*ranges);
        ranges->erase(dup, end);
        if (ranges->size() > kMaxRanges || !all_networks_valid(*ranges)) {
            co_return candidate_error(400, "bad_ranges", "网段需要 CIDR 写法，最多 16 个");
        }
    }
    std::expected<void, std::string> saved;
    {
        std::scoped_lock lock(deps.candidates->lock);
        saved = save_candidate_settings(deps.candidates->connection, settings);
    }
    if (!saved) co_return candidate_internal_error(saved.error());
    const auto snapshot = co_await current_world_snapshot(*deps.snapshot_slot);
    co_return json_reply(200, candidate_settings_view(deps, snapshot->world));
}

Response request_sweep(CandidatesState& candidates) {
    std::scoped_lock lock(candidates.lock);
    if (!load_candidate_settings(candidates.connection).enabled) {
        return candidate_error(409, "probing_off", "候选探测关着，先开启再扫描");
    }
    candidates.sweep_requested = true;
    JsonValue out = JsonValue::object();
    out["requested"] = true;
    return json_reply(202, out);
}

Response cancel_sweep(CandidatesState& candidates) {
    std::scoped_lock lock(candidates.lock);
    if (candidates.current_sweep && candidates.current_sweep->second) {
        candidates.current_sweep->second->cancelled = true;
    } else if (candidates.sweep_requested) {
        candidates.sweep_requested = false;
    } else {
        return candidate_error(409, "not_running", "现在没有在扫描");
    }
    JsonValue out = JsonValue::object();
    out["cancelled"] = true;
    return json_reply(200, out);
}

void add_candidate_settings_routes(HandlerMap& handlers, SettingsRouteDeps deps) {
    auto now_answer = [](Response response) -> boost::asio::awaitable<Response> {
        co_return response;
    };
    handlers[{"GET", "/api/candidates/settings"}] = {
        [deps](Request&) { return get_candidate_settings(deps); }, false, std::nullopt};
    handlers[{"PUT", "/api/candidates/settings"}] = {
        [deps](Request& request) { return put_candidate_settings(deps, std::move(request.body)); },
        true, std::nullopt};
    handlers[{"POST", "/api/candidates/sweep"}] = {
        [deps, now_answer](Request&) { return now_answer(request_sweep(*deps.candidates)); }, false,
        std::nullopt};
    handlers[{"DELETE", "/api/candidates/sweep"}] = {
        [deps, now_answer](Request&) { return now_answer(cancel_sweep(*deps.candidates)); }, false,
        std::nullopt};
}

}  // namespace karvo

/*
 * Runs the reachability rounds. On each tick of a 5 s interval, the first at once, probe_loop asks
 * the world actor for a snapshot through a oneshot, reads the catalog rows and the reach records
 * under their locks, builds the host context, and lets choose_probe_jobs pick the due jobs. It
 * then drops the snapshot and awaits the jobs two at a time through run_batch, so a round never
 * has more than two probes running and the next tick waits for the last batch. Hand-entered
 * capabilities are probed by URL, all others by the catalog's probe kind for their service type.
 */
#include "src/discovery/probe_loop.hpp"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <chrono>
#include <map>
#include <optional>
#include <set>
#include <tuple>

#include "core/catalog/catalog_lookup.hpp"
#include "core/catalog/policy_snapshot.hpp"
#include "core/world/capability_index.hpp"
#include "core/world/queries_neighbors.hpp"
#include "src/actor/world_snapshot.hpp"
#include "src/async/interval.hpp"
#include "src/async/oneshot.hpp"
#include "src/discovery/address_scope.hpp"
#include "src/platform/read_routes.hpp"

namespace karvo {
namespace {

namespace asio = boost::asio;

// Passed to reach_due as the interval of every job except hand-entered services of Site entities,
// which get kSiteInterval.
constexpr std::int64_t kInterval = 300;
constexpr std::int64_t kSiteInterval = 600;

std::string record_key(core::EntityId entity, const std::string& scheme, std::uint16_t port) {
    // Example: entity text E, scheme "https" and port 443 give "E|https|443"; choose_probe_jobs
    // uses it to probe each such triple once per round.
    return core::id_text(entity) + "|" + scheme + "|" + std::to_string(port);
}

struct Service {
    std::string service_type;
    std::string scheme;
    std::uint16_t port;
};

// The catalog type, scheme and port of each endpoint with a port other than 0.
std::vector<Service> endpoint_services(const core::Capability& capability,
                                       const core::PolicySnapshot& policies) {
    std::vector<Service> services;
    for (const core::Endpoint& endpoint : capability.endpoints) {
        if (!endpoint.port || *endpoint.port == 0) continue;
        services.push_back(
            {core::snapshot_service_type(policies, endpoint.service_type, endpoint.scheme),
             endpoint.scheme, *endpoint.port});
    }
    return services;
}

// A private IPv4 host at once; else the last name or IPv6 host (brackets excluded).
std::optional<std::string> pick_host(const core::Capability& capability, const Service& service) {
    std::optional<std::string> remembered;
    for (const core::Endpoint& endpoint : capability.endpoints) {
        // Candidates share the service's scheme and port; a public IPv4 host is skipped outright,
        // and a bracketed host is never remembered.
        if (endpoint.scheme != service.scheme || endpoint.port != service.port) continue;
        if (const auto v4 = core::parse_ipv4(endpoint.host)) {
            if (is_private_ipv4(*v4)) return endpoint.host;
            continue;
        }
        // Example: hosts "printer.local" then "fe80::1", with no private IPv4, give "fe80::1", the
        // last one seen.
        if (!endpoint.host.empty() && !endpoint.host.starts_with('[')) remembered = endpoint.host;
    }
    return remembered;
}

asio::awaitable<void> run_batch(std::vector<ProbeJob> batch,
                                const ChannelSender<WorldMessage>& world_tx,
                                const std::shared_ptr<ReachStore>& reach_store,
                                const FetchContext& fetch_ctx) {
    using namespace asio::experimental::awaitable_operators;
    const auto executor = co_await asio::this_coro::executor;
    // as_tuple turns an exception from a probe into a value of the result, so it is not thrown
    // into this round.
    const auto spawn = [&](ProbeJob job) {
        // Each probe on a strand of its own: its time limits race operations against timers.
        return asio::co_spawn(asio::make_strand(executor),
                              probe_target(std::move(job), world_tx, reach_store, fetch_ctx),
                              asio::as_tuple(asio::use_awaitable));
    };
    // Only batches of one or two come from probe_loop; with two, both run at once and the batch
    // ends when both have.
    if (batch.size() == 2) {
        co_await (spawn(std::move(batch[0])) && spawn(std::move(batch[1])));
    } else if (batch.size() == 1) {
        co_await spawn(std::move(batch[0]));
    }
}

}  // namespace

EndpointKinds endpoint_kinds(const core::World& world) {
    // The pairs are views into the world's strings, so the set is good only while that world
    // lives; probe_loop uses it before dropping the snapshot.
    EndpointKinds kinds;
    for (const auto& [id, capability] : world.capabilities) {
        for (const core::Endpoint& endpoint : capability.endpoints)
            kinds.emplace(endpoint.service_type, endpoint.scheme);
    }
    return kinds;
}

ProbeCatalog read_probe_catalog(core::sqlite::Connection& catalog, const EndpointKinds& kinds) {
    ProbeCatalog read{core::policy_snapshot(catalog), {}};
    for (const auto& [service_type, scheme] : kinds) {
        std::string type = core::snapshot_service_type(read.policies, service_type, scheme);
        // Several kinds can map to one catalog type; each type is looked up once, and a type
        // without a row is still stored, empty, so it is not asked for again.
        if (read.rows.contains(type)) continue;
        auto entry = core::catalog_entry(catalog, type);
        read.rows.emplace(std::move(type), std::move(entry));
    }
    return read;
}

std::vector<ProbeJob> choose_probe_jobs(const core::World& world, const core::Timestamp& now,
                                        const ProbeCatalog& catalog,
                                        const std::map<std::string, core::ReachRecord>& records,
                                        const core::HostContext& hosts) {
    std::set<std::string> seen;
    std::vector<ProbeJob> jobs;
    const core::PolicySnapshot& policies = catalog.policies;
    for (const auto& [id, capability] : world.capabilities) {
        const auto entity = world.entities.find(capability.entity_id);
        // Inactive or absent entities, and absent capabilities, get no probes.
        if (entity == world.entities.end() || !entity->second.is_active() ||
            entity->second.presence == core::Presence::Absent ||
            capability.presence == core::Presence::Absent) {
            continue;
        }
        // A hand-entered capability is probed only by URL and never by catalog kind, hence the
        // continue after its loop.
        if (core::has_manual_identity(capability)) {
            const std::int64_t interval =
                entity->second.kind == core::EntityKind::Site ? kSiteInterval : kInterval;
            for (const core::Endpoint& stored : capability.endpoints) {
                // The stored endpoint is rewritten through the host context first; its port and
                // scheme are tested after that.
                const core::Endpoint endpoint =
                    core::entity_host_text(hosts, world, capability, stored);
                if (!endpoint.port || *endpoint.port == 0) continue;
                if (endpoint.scheme != "http" && endpoint.scheme != "https") continue;
                std::string key = record_key(capability.entity_id, endpoint.scheme, *endpoint.port);
                if (!seen.insert(key).second) continue;
                const std::string host = endpoint.host.find(':') != std::string::npos
                                             ? "[" + endpoint.host + "]"
                                             : endpoint.host;
                const std::string port = std::to_string(*endpoint.port);
                const std::string url =
                    endpoint.scheme + "://" + host + ":" + port + endpoint.path.value_or("/");
                std::string target = host + ":" + port;
                // reach_due decides from the copied records whether this key and target are due at
                // now.
                if (!reach_due(records, key, target, now, interval)) continue;
                jobs.push_back({std::move(key), host, std::move(target), probe_method::Url{url},
                                *endpoint.port});
            }
            continue;
        }
        for (const Service& service : endpoint_services(capability, policies)) {
            // Only services whose policy for this entity is Allow are probed.
            if (core::snapshot_policy(policies, capability.entity_id, service.service_type) !=
                core::ServicePolicy::Allow) {
                continue;
            }
            const auto row = catalog.rows.find(service.service_type);
            // No catalog row, an empty entry, or a probe kind of "none" or "" leaves the service
            // unprobed.
            if (row == catalog.rows.end() || !row->second) continue;
            const auto& entry = row->second;
            const auto kind = probe_kind_from_text(entry->probe_kind);
            if (!kind) continue;
            std::string key = record_key(capability.entity_id, service.scheme, service.port);
            if (!seen.insert(key).second) continue;
            // No host means only public IPv4 or bracketed hosts were found for this scheme and
            // port.
            const auto host = pick_host(capability, service);
            if (!host) continue;
            std::string target = *host + ":" + std::to_string(service.port);
            if (!reach_due(records, key, target, now, kInterval)) continue;
            jobs.push_back({std::move(key), *host, std::move(target), probe_method::Kind{*kind},
                            service.port});
        }
    }
    return jobs;
}

asio::awaitable<void> probe_loop(ChannelSender<WorldMessage> world_tx, SharedConnection catalog_db,
                                 std::shared_ptr<ReachStore> reach_store, FetchContext fetch_ctx) {
    Interval interval(co_await asio::this_coro::executor, std::chrono::seconds(5),
                      FirstTick::at_once);
    while (co_await interval.tick()) {
        auto [reply_tx, reply_rx] = make_oneshot<std::shared_ptr<const WorldSnapshot>>();
        // A failed send, no reply, or an empty snapshot skips this round; the next tick tries
        // again.
        if (!world_tx.send(WorldMessage{WorldMessage::Snapshot{std::move(reply_tx)}})) continue;
        std::optional<std::shared_ptr<const WorldSnapshot>> snapshot = co_await reply_rx.recv();
        if (!snapshot || !*snapshot) continue;
        const core::Timestamp now = core::Timestamp::now();
        const core::World& world = (*snapshot)->world;
        // The stores are read under their locks and the world walked without them: the state
        // answer and the policy routes take the catalog lock too, and a walk over a large
        // world would keep them waiting.
        const EndpointKinds kinds = endpoint_kinds(world);
        ProbeCatalog catalog;
        {
            std::scoped_lock catalog_lock(catalog_db->lock);
            catalog = read_probe_catalog(catalog_db->connection, kinds);
        }
        std::map<std::string, core::ReachRecord> records;
        {
            // The records are copied so reach_due runs without the store lock, which probe_target
            // takes to record each outcome.
            std::scoped_lock store_lock(reach_store->lock);
            records = reach_store->records;
        }
        // With the pins' table the host choice of each hand-entered service is a look-up, not a
        // walk over every observation.
        const core::HostContext hosts{core::neighbor_entries(world, now), read_routes(),
                                      core::manual_pin_table(world)};
        const std::vector<ProbeJob> jobs = choose_probe_jobs(world, now, catalog, records, hosts);
        // The world is released before the probes start; the jobs hold their own copies of every
        // string they need.
        snapshot->reset();
        // Example: five jobs give batches of 2, 2 and 1, each awaited before the next starts.
        for (std::size_t i = 0; i < jobs.size(); i += 2) {
            std::vector<ProbeJob> batch(
                jobs.begin() + static_cast<std::ptrdiff_t>(i),
                jobs.begin() + static_cast<std::ptrdiff_t>(std::min(i + 2, jobs.size())));
            co_await run_batch(std::move(batch), world_tx, reach_store, fetch_ctx);
        }
    }
}

}  // namespace karvo

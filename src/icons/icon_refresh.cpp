/*
 * Fetches a site icon for a capability and stores it as that capability's assignment.
 * refresh_capability_icon copies what it needs out of a world snapshot inside one scope, so the
 * snapshot is gone before the network fetch. It then inserts the bytes and the assignment while
 * holding the icon store's lock. Finally it asks the world actor to refresh, but only when an
 * assignment was written. spawn_icon_refresh runs the same work detached after a delay.
 */
#include "src/icons/icon_refresh.hpp"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <chrono>
#include <cstdio>
#include <mutex>

#include "core/base/timestamp.hpp"
#include "core/world/endpoint_url.hpp"
#include "core/world/host_selection.hpp"
#include "core/world/queries_neighbors.hpp"
#include "src/actor/world_snapshot_access.hpp"
#include "src/icons/icon_locators.hpp"
#include "src/icons/icon_store.hpp"
#include "src/platform/read_routes.hpp"

namespace karvo {
namespace {

bool is_web_scheme(std::string_view scheme) {
    return scheme == "http" || scheme == "https";
}

// Prefers the endpoint the world chooses when it is http or https; otherwise takes the first web
// endpoint in listed order. Example: chosen is "ssh", endpoints are [ssh, https], and the https
// one is returned.
std::optional<core::Endpoint> web_endpoint(const core::World& world,
                                           const core::Capability& capability,
                                           const core::Timestamp& now) {
    auto chosen = world.choose_endpoint(capability, now);
    if (chosen && is_web_scheme(chosen->scheme)) return chosen;
    for (const auto& endpoint : capability.endpoints) {
        if (is_web_scheme(endpoint.scheme)) return endpoint;
    }
    return std::nullopt;
}

boost::asio::awaitable<void> icon_refresh_task(AppState state, core::CapabilityId id) {
    // Waits 500 ms before starting the refresh.
    boost::asio::steady_timer timer(co_await boost::asio::this_coro::executor,
                                    std::chrono::milliseconds(500));
    co_await timer.async_wait(boost::asio::use_awaitable);
    auto outcome = co_await refresh_capability_icon(state, id);
    if (outcome) co_return;
    // NoCapability, NoWebEndpoint and NotFound outcomes are dropped without output.
    if (const auto* store = std::get_if<icon_refresh::Store>(&outcome.error())) {
        std::fprintf(stderr, "favicon: %s\n", store->error.c_str());
    }
}

}  // namespace

boost::asio::awaitable<std::expected<JsonValue, IconRefreshError>> refresh_capability_icon(
    AppState state, core::CapabilityId id) {
    using Result = std::expected<JsonValue, IconRefreshError>;
    std::string url;
    std::string id_text;
    std::string locator;
    {
        const auto snapshot = co_await current_world_snapshot(*state.snapshot_slot);
        const core::World& world = snapshot->world;
        // An empty locator is neither manual nor contains "#", so only the id can match.
        const core::Capability* capability = find_icon_capability(world, id, "");
        if (!capability) co_return Result(std::unexpect, icon_refresh::NoCapability{});
        const core::Timestamp now = core::Timestamp::now();
        const auto endpoint = web_endpoint(world, *capability, now);
        if (!endpoint) co_return Result(std::unexpect, icon_refresh::NoWebEndpoint{});
        // Neighbor entries and routes are taken at the same now used to choose the endpoint.
        const core::HostContext hosts{core::neighbor_entries(world, now), read_routes()};
        url = core::endpoint_url(core::entity_host_text(hosts, world, *capability, *endpoint));
        // These strings are copied out while the snapshot lives, so they remain valid across the
        // later co_awaits.
        id_text = core::id_text(capability->id);
        locator = capability_icon_locator(world, *capability);
    }
    auto search = co_await fetch_site_icon(state.fetch_ctx, url);
    if (auto* miss = std::get_if<IconMiss>(&search)) {
        co_return Result(std::unexpect, icon_refresh::NotFound{std::move(*miss)});
    }
    const FoundIcon& found = std::get<FoundIcon>(search);
    // An untrusted fetch is stored as "unverified", which the assignment rules show only as
    // pending.
    const std::string origin = found.trusted ? "auto" : "unverified";
    std::string hash;
    bool assigned = false;
    {
        // The lock is held across insert and assign; an early co_return releases it as the scope
        // unwinds.
        std::scoped_lock lock(state.icons_db->lock);
        auto inserted = insert_icon(state.icons_db->connection, found.bytes, found.info,
                                    found.source_url, origin);
        if (!inserted) co_return Result(std::unexpect, icon_refresh::Store{inserted.error()});
        hash = *inserted;
        auto made = assign_icon(state.icons_db->connection,
                                IconAssignment{"capability", id_text, locator, hash, origin}, true);
        if (!made) co_return Result(std::unexpect, icon_refresh::Store{made.error()});
        assigned = *made;
    }
    // The world is refreshed only when an assignment changed; the send result is ignored.
    if (assigned) (void)state.world_tx.send(WorldMessage{WorldMessage::Refresh{}});
    JsonValue body = JsonValue::object();
    body["hash"] = hash;
    body["origin"] = origin;
    body["source_url"] = found.source_url;
    body["assigned"] = assigned;
    // assign_icon returns false only when an upload was found, so kept_upload means the upload
    // stayed in place.
    body["kept_upload"] = !assigned;
    co_return body;
}

void spawn_icon_refresh(const boost::asio::any_io_executor& executor, const AppState& state,
                        core::CapabilityId id) {
    // The coroutine takes AppState by value, so the detached task owns its own copy of the state.
    boost::asio::co_spawn(executor, icon_refresh_task(state, id), boost::asio::detached);
}

}  // namespace karvo

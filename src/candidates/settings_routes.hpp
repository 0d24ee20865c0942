#pragma once

// The candidate settings view and routes, and the sweep request and cancel routes.

#include <boost/asio/awaitable.hpp>
#include <expected>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/facts/route_table.hpp"
#include "src/actor/world_snapshot_access.hpp"
#include "src/candidates/candidates_state.hpp"
#include "src/candidates/lan_networks.hpp"
#include "src/candidates/sweep_time.hpp"
#include "src/fetch/fetch_context.hpp"
#include "src/http/http_message.hpp"
#include "src/http/route_table.hpp"

namespace karvo {

struct SettingsRouteDeps {
    SharedCandidates candidates;
    std::shared_ptr<WorldSnapshotSlot> snapshot_slot;
    FetchContext fetch_ctx;  // the own addresses and the loopback flag
    std::function<std::vector<core::RouteRow>()> routes;
    ZoneOffset zone;
};

// The service's own: the kernel's routes and the server's zone.
SettingsRouteDeps system_settings_route_deps(SharedCandidates candidates,
                                             std::shared_ptr<WorldSnapshotSlot> snapshot_slot,
                                             FetchContext fetch_ctx);

// The canonical texts, first occurrence kept, or the message for the user.
std::expected<std::vector<std::string>, std::string> validate_sweep_list(
    const std::vector<std::string>& texts, std::span<const core::RouteRow> routes, OwnAddresses own,
    bool allow_loopback);

JsonValue candidate_settings_view(const SettingsRouteDeps& deps, const core::World& world);

boost::asio::awaitable<Response> get_candidate_settings(SettingsRouteDeps deps);
boost::asio::awaitable<Response> put_candidate_settings(SettingsRouteDeps deps, std::string body);
Response request_sweep(CandidatesState& candidates);
Response cancel_sweep(CandidatesState& candidates);

void add_candidate_settings_routes(HandlerMap& handlers, SettingsRouteDeps deps);

}  // namespace karvo

#pragma once

// The reachability probe loop: every 5 s it chooses, from a copy of the world, the services due
// for a probe and runs them two at a time.

#include <boost/asio/awaitable.hpp>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/catalog/catalog_lookup.hpp"
#include "core/catalog/policy_snapshot.hpp"
#include "core/store/sqlite.hpp"
#include "core/world/host_selection.hpp"
#include "core/world/world.hpp"
#include "src/actor/world_messages.hpp"
#include "src/async/channel.hpp"
#include "src/discovery/reach_probe.hpp"
#include "src/fetch/fetch_context.hpp"
#include "src/stores/app_connection.hpp"
#include "src/stores/reach_start.hpp"

namespace karvo {

// The (service type, scheme) pairs of the world's endpoints.
using EndpointKinds = std::set<std::pair<std::string_view, std::string_view>>;
EndpointKinds endpoint_kinds(const core::World& world);

// What one round reads of the catalog: the policies, and the row of the catalog type of each
// endpoint kind (none where the catalog holds no such row).
struct ProbeCatalog {
    core::PolicySnapshot policies;
    std::map<std::string, std::optional<core::ServiceCatalogEntry>> rows;
};

// Read under the catalog connection's lock.
ProbeCatalog read_probe_catalog(core::sqlite::Connection& catalog, const EndpointKinds& kinds);

// The jobs due at `now`, in capability order, one per record key.
std::vector<ProbeJob> choose_probe_jobs(const core::World& world, const core::Timestamp& now,
                                        const ProbeCatalog& catalog,
                                        const std::map<std::string, core::ReachRecord>& records,
                                        const core::HostContext& hosts);

boost::asio::awaitable<void> probe_loop(ChannelSender<WorldMessage> world_tx,
                                        SharedConnection catalog_db,
                                        std::shared_ptr<ReachStore> reach_store,
                                        FetchContext fetch_ctx);

}  // namespace karvo

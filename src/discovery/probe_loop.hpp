#pragma once

// The reachability probe loop: every 5 s it chooses, from a copy of the world, the services due
// for a probe and runs them two at a time.

#include <boost/asio/awaitable.hpp>
#include <map>
#include <memory>
#include <string>
#include <vector>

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

// The jobs due at `now`, in capability order, one per record key. The caller holds the catalog
// connection's lock, then the store's.
std::vector<ProbeJob> choose_probe_jobs(const core::World& world, const core::Timestamp& now,
                                        core::sqlite::Connection& catalog,
                                        const std::map<std::string, core::ReachRecord>& records,
                                        const core::HostContext& hosts);

boost::asio::awaitable<void> probe_loop(ChannelSender<WorldMessage> world_tx,
                                        SharedConnection catalog_db,
                                        std::shared_ptr<ReachStore> reach_store,
                                        FetchContext fetch_ctx);

}  // namespace karvo

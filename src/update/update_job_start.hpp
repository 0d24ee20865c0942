#pragma once

#include <atomic>
#include <boost/asio/any_io_executor.hpp>
#include <functional>
#include <memory>
#include <string>

#include "src/actor/world_messages.hpp"
#include "src/async/channel.hpp"
#include "src/fetch/fetch_context.hpp"
#include "src/update/release_cells.hpp"
#include "src/update/update_job.hpp"

namespace karvo {

// The real fetches, a thread for the install, timers, the world save (at most 5 s) and exec
// into the new executable with this process's arguments, unless `stopping` was set by then.
UpdateJobDeps system_update_job_deps(FetchContext fetch_ctx, ChannelSender<WorldMessage> world_tx,
                                     std::shared_ptr<const std::atomic<bool>> stopping);

// Starts an update job on `executor` and returns at once.
using UpdateJobSpawner =
    std::function<void(const boost::asio::any_io_executor& executor, ReleaseCells, std::string)>;

UpdateJobSpawner update_job_spawner(FetchContext fetch_ctx, ChannelSender<WorldMessage> world_tx,
                                    std::shared_ptr<const std::atomic<bool>> stopping);

}  // namespace karvo

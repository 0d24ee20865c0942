#pragma once

#include <atomic>
#include <chrono>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "core/base/ids.hpp"
#include "src/control/control_state.hpp"
#include "src/control/fault_memo.hpp"
#include "src/control/renderer_cache.hpp"
#include "src/stores/app_connection.hpp"
#include "src/stores/control_clients.hpp"

namespace karvo {

// One permit: an action holds it while it runs. Taken and given back from any thread.
struct ActionPermit {
    std::atomic<bool> taken{false};
};

struct CachedReport {
    std::chrono::steady_clock::time_point queried;
    AdapterReport report;
};

// The device-control state shared by the handlers. Each map has its own lock, held for one
// look-up, insertion or removal and never while a device is called.
struct ControlShared {
    std::vector<ClientNetwork> client_networks;  // fixed after start-up, read without a lock
    SharedConnection control_db;                 // control_blocks

    std::mutex action_locks_lock;
    std::map<core::CapabilityId, std::shared_ptr<ActionPermit>> action_locks;
    std::mutex pending_lock;
    std::map<core::CapabilityId, std::string> pending_actions;
    std::mutex report_cache_lock;
    std::map<core::CapabilityId, CachedReport> report_cache;
    ActionFaultMemo fault_memo;

    RendererCaches renderer_caches;
};

}  // namespace karvo

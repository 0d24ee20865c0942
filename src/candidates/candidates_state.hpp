#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <utility>

#include "core/base/ip_addr.hpp"
#include "core/base/timestamp.hpp"
#include "core/store/sqlite.hpp"
#include "src/candidates/page_signature.hpp"

namespace karvo {

enum class SweepPhase : std::uint8_t { Arp = 0, Knock = 1, Settle = 2 };

// The progress of one sweep, shared by the task and the routes without a lock.
struct SweepProgress {
    explicit SweepProgress(std::uint64_t total_addresses) : total(total_addresses) {}
    const std::uint64_t total;
    std::atomic<std::uint64_t> done{0};
    std::atomic<std::uint64_t> found{0};
    std::atomic<SweepPhase> phase{SweepPhase::Arp};
    std::atomic<bool> cancelled{false};
};

using SignatureCache = std::map<std::int64_t, std::pair<PageSignature, core::Timestamp>>;

// The candidate handle: one lock over the connection, the page-signature cache and the sweep
// fields. Held only around synchronous work, never across a network wait.
struct CandidatesState {
    explicit CandidatesState(core::sqlite::Connection c) : connection(std::move(c)) {}

    std::mutex lock;
    core::sqlite::Connection connection;
    SignatureCache signatures;

    bool sweep_requested = false;
    bool sweep_running = false;
    std::optional<std::pair<core::Timestamp, std::shared_ptr<SweepProgress>>> current_sweep;
    std::optional<core::Timestamp> last_sweep_at;
    std::uint64_t last_sweep_addresses = 0;
    std::set<core::IpAddr> routed_hosts;
};

using SharedCandidates = std::shared_ptr<CandidatesState>;

// Puts (signature, time) into the cache under the id, replacing an earlier entry. The caller
// holds the lock.
void cache_page_signature(CandidatesState& state, std::int64_t id, PageSignature signature,
                          const core::Timestamp& at);

}  // namespace karvo

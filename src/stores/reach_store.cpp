#include <array>
#include <limits>

#include "src/codecs/stored_file_writers.hpp"
#include "src/platform/file_writes.hpp"
#include "src/stores/reach_start.hpp"

namespace karvo {
namespace {

constexpr std::array<std::int64_t, 5> kBackoff = {30, 30, 60, 120, 300};
constexpr std::int64_t kLongBackoff = 900;

}  // namespace

bool reach_due(const std::map<std::string, core::ReachRecord>& records, const std::string& key,
               const std::string& target, const core::Timestamp& now, std::int64_t interval) {
    const auto it = records.find(key);
    if (it == records.end()) return true;
    const core::ReachRecord& record = it->second;
    if (!record.target.empty() && record.target != target) return true;
    if (!record.last_probe_at) return true;
    std::int64_t wait = interval;
    if (record.reachability != core::Reachability::Reachable &&
        record.reachability != core::Reachability::Degraded) {
        wait = record.failures < kBackoff.size() ? kBackoff[record.failures] : kLongBackoff;
    }
    return !(now < record.last_probe_at->plus_seconds(wait));
}

core::Reachability ReachStore::record_outcome(const std::string& key, const std::string& target,
                                              const ProbeOutcome& outcome,
                                              const core::Timestamp& now) {
    core::ReachRecord& record = records[key];
    const core::Reachability previous = record.reachability;
    record.reachability = outcome.reachability;
    record.last_probe_at = now;
    record.target = target;
    switch (outcome.reachability) {
        case core::Reachability::Reachable:
            record.last_success_at = now;
            record.failures = 0;
            record.error.reset();
            break;
        case core::Reachability::Degraded:
            record.last_success_at = now;
            record.failures = 0;
            record.error = "server_error";
            break;
        case core::Reachability::Unreachable:
        case core::Reachability::Unknown:
            if (record.failures < std::numeric_limits<std::uint32_t>::max()) ++record.failures;
            record.error = outcome.error;
            break;
    }
    return previous;
}

void ReachStore::save() {
    (void)replace_file(path, reach_file_text(core::ReachFile{records}), AtomicWrite{});
}

}  // namespace karvo

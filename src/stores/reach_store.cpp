#include <array>
#include <limits>

#include "core/json/json_text.hpp"
#include "src/codecs/stored_file_writers.hpp"
#include "src/platform/file_writes.hpp"
#include "src/stores/reach_start.hpp"

namespace karvo {
namespace {

constexpr std::array<std::int64_t, 5> kBackoff = {30, 30, 60, 120, 300};
constexpr std::int64_t kLongBackoff = 900;

void append_text_or_null(std::string& out, const std::optional<std::string>& text) {
    if (text) {
        append_json_string(out, *text);
    } else {
        out += "null";
    }
}

void append_time_or_null(std::string& out, const std::optional<core::Timestamp>& time) {
    if (time) {
        append_json_string(out, json_time_text(*time));
    } else {
        out += "null";
    }
}

}  // namespace

std::string reach_records_text(const std::map<std::string, core::ReachRecord>& records) {
    if (records.empty()) return "{\n  \"records\": {}\n}";
    // About 200 bytes per record.
    std::string out;
    out.reserve(records.size() * 256 + 32);
    out += "{\n  \"records\": {";
    bool first = true;
    for (const auto& [key, record] : records) {
        out += first ? "\n    " : ",\n    ";
        first = false;
        append_json_string(out, key);
        out += ": {\n      \"reachability\": ";
        append_json_string(out, core::reachability_text(record.reachability));
        out += ",\n      \"last_probe_at\": ";
        append_time_or_null(out, record.last_probe_at);
        out += ",\n      \"last_success_at\": ";
        append_time_or_null(out, record.last_success_at);
        out += ",\n      \"failures\": ";
        out += std::to_string(record.failures);
        out += ",\n      \"target\": ";
        append_json_string(out, record.target);
        out += ",\n      \"error\": ";
        append_text_or_null(out, record.error);
        out += "\n    }";
    }
    out += "\n  }\n}";
    return out;
}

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
    ++generation;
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
    // Rewritten after every probe; a file lost to a crash only means probing again, so the
    // disk is not waited on.
    (void)replace_file(path, reach_records_text(records), AtomicWrite{.flush = false});
}

void ReachStore::write_now() {
    std::string text;
    std::filesystem::path target;
    {
        std::scoped_lock held(lock);
        text = reach_records_text(records);
        target = path;
    }
    // Written outside the lock: readers and probes are not held up by the disk, and this
    // thread alone writes the file, so rewrites never interleave.
    (void)replace_file(target, text, AtomicWrite{.flush = false});
}

void ReachStore::save_soon() {
    std::scoped_lock held(lock);
    if (!writer_ && !writer_failed_) {
        auto started = MailboxThread<SaveRequest>::start(
            "karvo-reach", [this](SaveRequest) { write_now(); });
        if (started) {
            writer_.emplace(std::move(*started));
        } else {
            writer_failed_ = true;
        }
    }
    if (writer_) {
        writer_->put(SaveRequest{});
    } else {
        // Under the lock, so that two callers never write the temporary file at once.
        save();
    }
}

}  // namespace karvo

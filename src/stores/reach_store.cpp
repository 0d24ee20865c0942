#include <array>
#include <chrono>
#include <limits>

#include "core/json/json_text.hpp"
#include "src/codecs/stored_file_writers.hpp"
#include "src/platform/file_writes.hpp"
#include "src/stores/reach_start.hpp"

namespace karvo {
namespace {

constexpr std::array<std::int64_t, 5> kBackoff = {30, 30, 60, 120, 300};
constexpr std::int64_t kLongBackoff = 900;
// A round of probes finishes thousands of services within seconds; rewriting the whole file
// for each of them cost about a core at 10,000 devices. The file lags the records by at most
// this (and is read only at start).
constexpr auto kRewriteSpacing = std::chrono::seconds(1);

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
    std::string out;
    write_reach_records_text(records, out);
    return out;
}

void write_reach_records_text(const std::map<std::string, core::ReachRecord>& records,
                              std::string& out) {
    out.clear();
    if (records.empty()) {
        out = "{\n  \"records\": {}\n}";
        return;
    }
    // About 200 bytes per record.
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
    std::filesystem::path target;
    {
        std::scoped_lock held(lock);
        // Into the buffer of the last rewrite: a text of megabytes made afresh each time was
        // mostly the cost of fresh pages.
        write_reach_records_text(records, text_);
        target = path;
    }
    // Written outside the lock: readers and probes are not held up by the disk, and this
    // thread alone writes the file, so rewrites never interleave.
    (void)replace_file(target, text_, AtomicWrite{.flush = false});
}

void ReachStore::finish_writes() {
    MailboxThread<SaveRequest>* writer = nullptr;
    {
        std::scoped_lock held(lock);
        if (writer_) writer = &*writer_;
    }
    // Outside the lock, which its last rewrite takes; once it is stopped, nothing else writes.
    if (writer) writer->stop();
    std::scoped_lock held(lock);
    write_at_once_ = true;
    // What a probe asked for while the writer was stopping.
    if (writer) save();
}

void ReachStore::save_soon() {
    std::scoped_lock held(lock);
    if (!writer_ && !write_at_once_) {
        auto started = MailboxThread<SaveRequest>::start(
            "karvo-reach", [this](SaveRequest) { write_now(); }, kRewriteSpacing);
        if (started) {
            writer_.emplace(std::move(*started));
        } else {
            write_at_once_ = true;
        }
    }
    if (writer_ && !write_at_once_) {
        writer_->put(SaveRequest{});
    } else {
        // Under the lock, so that two callers never write the temporary file at once.
        save();
    }
}

}  // namespace karvo

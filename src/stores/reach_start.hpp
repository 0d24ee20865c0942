#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "core/codecs/reach_file.hpp"
#include "src/async/mailbox.hpp"

namespace karvo {

// What one probe found: reachable, degraded (an HTTP status of 500 or more), or unreachable
// with the error text.
struct ProbeOutcome {
    core::Reachability reachability = core::Reachability::Reachable;
    std::string error;  // only for Unreachable
};

// The reachability records kept in reach.json, behind their lock. Start-up only keeps them;
// the reachability probe owns their fields.
struct ReachStore {
    std::mutex lock;
    std::filesystem::path path;
    std::map<std::string, core::ReachRecord> records;  // by record key
    // Moves with every change of the records, so that answers built from them know when to
    // be built again. Changed under `lock`; read without it, so that a request checking its
    // kept answer never waits for a probe's save.
    std::atomic<std::uint64_t> generation = 0;

    // Updates or creates the record (the caller holds `lock`); gives its reachability before.
    core::Reachability record_outcome(const std::string& key, const std::string& target,
                                      const ProbeOutcome& outcome, const core::Timestamp& now);

    // Rewrites reach.json through a temporary sibling; failures are silent (the caller holds
    // `lock`; the next save writes what this one could not).
    void save();

    // Has reach.json rewritten with the records as they are when the rewrite starts, on the
    // store's own writer thread (the caller does not hold `lock`), at most one rewrite a second.
    // Probes that finish together share one rewrite: requests made while one waits are folded
    // into it, so a burst of results costs a few rewrites of the whole file instead of one
    // each. Destroying the store writes what is still asked for at once. Without that thread,
    // rewrites here at once.
    void save_soon();

    // Has what is still asked for written now, without waiting for the spacing, and every
    // later rewrite done at once by its caller: for the end of the process.
    void finish_writes();

  private:
    struct SaveRequest {};
    void write_now();
    std::string text_;  // the writer thread's buffer, kept between rewrites
    // Last, so that it stops (finishing a waiting rewrite) before the records go.
    std::optional<MailboxThread<SaveRequest>> writer_;
    bool write_at_once_ = false;  // no writer thread could be made, or writes are finished
};

// The text of reach.json for these records, written straight from them: the bytes
// reach_file_text gives, without building a document first (it is written after every probe).
std::string reach_records_text(const std::map<std::string, core::ReachRecord>& records);
// The same text into `out`, replacing what it held (its capacity is kept).
void write_reach_records_text(const std::map<std::string, core::ReachRecord>& records,
                              std::string& out);

// Whether the record of `key` is due for a probe of `target` at `now`: no record, another
// target, never probed, or its wait over: `interval` seconds when it answered, else the failure
// backoff 30, 30, 60, 120, 300, then 900 seconds.
bool reach_due(const std::map<std::string, core::ReachRecord>& records, const std::string& key,
               const std::string& target, const core::Timestamp& now, std::int64_t interval);

// The records of a reach.json text; none when the text does not decode (one bad record loses
// them all).
std::map<std::string, core::ReachRecord> parse_reach_records(const std::string& text);

// Reads reach.json of the data directory once; a missing or damaged file gives no records.
std::shared_ptr<ReachStore> load_reach_store(const std::filesystem::path& data_dir);

}  // namespace karvo

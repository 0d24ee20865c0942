/*
 * Tests the reach store. reach_due decides when a target should be probed again, record_outcome
 * folds each probe result into a per-key ReachRecord, and save, save_soon and finish_writes write
 * the records as JSON by way of a temporary file. Callers hold store.lock around record_outcome
 * and call save_soon after releasing it. save_soon batches rewrites, and finish_writes or
 * destroying the store writes whatever is pending. The two text writers are checked to give the
 * same bytes.
 */
#include <gtest/gtest.h>

#include <memory>
#include <thread>
#include <vector>

#include "src/codecs/stored_file_writers.hpp"
#include "src/platform/text_file.hpp"
#include "src/stores/reach_start.hpp"
#include "tests/support/eventually.hpp"
#include "tests/support/temp_dir.hpp"

namespace karvo {
namespace {

using core::Reachability;
using core::ReachRecord;
using core::Timestamp;

const Timestamp kReachNow{1'700'000'000, 0};

// Builds a record last probed probed_ago seconds before kReachNow, or never probed when probed_ago
// is empty.
ReachRecord record(Reachability r, std::optional<std::int64_t> probed_ago, std::uint32_t failures,
                   std::string target = "10.0.0.5:80") {
    ReachRecord rec;
    rec.reachability = r;
    if (probed_ago) rec.last_probe_at = kReachNow.plus_seconds(-*probed_ago);
    rec.failures = failures;
    rec.target = std::move(target);
    return rec;
}

TEST(ReachDue, BackoffByFailuresAndTheIntervalOnceAnswered) {
    struct Case {
        ReachRecord rec;
        std::string target;
        bool due;
    };
    // Failed records wait longer as failures grow: one failure is due at 30 s, two at 60 s, three
    // not before 120 s, four not before 300 s and seven at 900 s. A Reachable or Degraded record
    // waits the 300 s interval whatever its failure count. A changed target is due at once unless
    // the stored target is empty, and a never-probed record is due.
    const Case cases[] = {
        {record(Reachability::Unreachable, 29, 1), "10.0.0.5:80", false},
        {record(Reachability::Unreachable, 30, 1), "10.0.0.5:80", true},
        {record(Reachability::Unknown, 29, 0), "10.0.0.5:80", false},
        {record(Reachability::Unreachable, 59, 2), "10.0.0.5:80", false},
        {record(Reachability::Unreachable, 60, 2), "10.0.0.5:80", true},
        {record(Reachability::Unreachable, 119, 3), "10.0.0.5:80", false},
        {record(Reachability::Unreachable, 299, 4), "10.0.0.5:80", false},
        {record(Reachability::Unreachable, 899, 7), "10.0.0.5:80", false},
        {record(Reachability::Unreachable, 900, 7), "10.0.0.5:80", true},
        {record(Reachability::Reachable, 299, 9), "10.0.0.5:80", false},
        {record(Reachability::Degraded, 300, 9), "10.0.0.5:80", true},
        {record(Reachability::Reachable, 1, 0), "10.0.0.6:80", true},
        {record(Reachability::Reachable, 1, 0, ""), "10.0.0.6:80", false},
        {record(Reachability::Reachable, std::nullopt, 0), "10.0.0.5:80", true},
    };
    for (const Case& c : cases) {
        const std::map<std::string, ReachRecord> records = {{"1|http|80", c.rec}};
        EXPECT_EQ(reach_due(records, "1|http|80", c.target, kReachNow, 300), c.due)
            << core::reachability_text(c.rec.reachability) << " " << c.rec.failures;
    }
    // A key with no record at all is due.
    EXPECT_TRUE(reach_due({}, "1|http|80", "x:80", kReachNow, 300));
}

TEST(ReachStore, RecordsOutcomesAndSavesTheFile) {
    const testing::TempDir dir;
    ReachStore store;
    store.path = dir.path() / "sub" / "reach.json";
    // record_outcome returns the reachability the key had before. That is Unknown for a new key,
    // then Reachable from the default outcome recorded just before.
    EXPECT_EQ(store.record_outcome("1|http|80", "10.0.0.5:80", {}, kReachNow),
              Reachability::Unknown);
    const Timestamp later = kReachNow.plus_seconds(10);
    EXPECT_EQ(store.record_outcome("1|http|80", "10.0.0.5:80",
                                   {Reachability::Unreachable, "timeout"}, later),
              Reachability::Reachable);
    ReachRecord& rec = store.records.at("1|http|80");
    EXPECT_EQ(rec.failures, 1u);
    EXPECT_EQ(rec.error, "timeout");
    // A failure keeps the last success time and moves only the probe time.
    EXPECT_EQ(rec.last_success_at, kReachNow);
    EXPECT_EQ(rec.last_probe_at, later);
    // A count already at the top of uint32 stays there instead of wrapping to 0.
    rec.failures = UINT32_MAX;
    store.record_outcome("1|http|80", "10.0.0.5:80", {Reachability::Unreachable, "unreachable"},
                         later);
    EXPECT_EQ(rec.failures, UINT32_MAX);
    // Degraded counts as an answer: failures reset and last_success_at moves. The error becomes
    // server_error although none was given.
    store.record_outcome("1|http|80", "10.0.0.5:80", {Reachability::Degraded, {}}, later);
    EXPECT_EQ(rec.failures, 0u);
    EXPECT_EQ(rec.error, "server_error");
    EXPECT_EQ(rec.last_success_at, later);

    // save creates the missing sub directory and leaves no .tmp file behind.
    store.save();
    const auto text = read_utf8_file(store.path);
    ASSERT_TRUE(text);
    EXPECT_EQ(*text, reach_file_text(core::ReachFile{store.records}));
    EXPECT_FALSE(std::filesystem::exists(dir.path() / "sub" / "reach.json.tmp"));
    EXPECT_EQ(parse_reach_records(*text), store.records);
}

// Results that arrive together share rewrites, but the file ends up holding every one of them:
// the store, once gone, has let its writer finish what was asked of it.
TEST(ReachStore, RewritesAskedForTogetherLeaveEveryResultInTheFile) {
    const testing::TempDir dir;
    auto store = std::make_unique<ReachStore>();
    store->path = dir.path() / "reach.json";
    std::vector<std::thread> probes;
    // Four threads each record 50 distinct keys, 200 in all, and ask for a save after every record
    // without holding the lock.
    for (int t = 0; t < 4; ++t) {
        probes.emplace_back([&store, t] {
            for (int i = 0; i < 50; ++i) {
                {
                    std::scoped_lock lock(store->lock);
                    store->record_outcome(std::to_string(t * 100 + i) + "|http|80",
                                          "10.0.0.5:80", {}, kReachNow);
                }
                store->save_soon();
            }
        });
    }
    for (std::thread& probe : probes) probe.join();
    const auto records = store->records;
    // Destroying the store waits for its writer, so the file read afterwards must hold all 200
    // records.
    store.reset();
    const auto text = read_utf8_file(dir.path() / "reach.json");
    ASSERT_TRUE(text);
    EXPECT_EQ(records.size(), 200u);
    EXPECT_EQ(parse_reach_records(*text), records);
    EXPECT_FALSE(std::filesystem::exists(dir.path() / "reach.json.tmp"));
}

// A result that arrives within a second of the last rewrite waits for the next one; the end of
// the process writes it at once, and later results are written by their own probe.
TEST(ReachStore, FinishingWritesWhatWaitsAndLaterSavesAtOnce) {
    const testing::TempDir dir;
    ReachStore store;
    store.path = dir.path() / "reach.json";
    const auto record = [&store](const std::string& key) {
        std::scoped_lock lock(store.lock);
        store.record_outcome(key, "10.0.0.5:80", {}, kReachNow);
    };
    const auto in_file = [&] {
        const auto text = read_utf8_file(store.path);
        return text ? parse_reach_records(*text).size() : 0u;
    };
    record("1|http|80");
    // The first save is written promptly; eventually polls until the file shows it.
    store.save_soon();
    ASSERT_TRUE(testing::eventually([&] { return in_file() == 1u; }));
    record("2|http|80");
    store.save_soon();
    // The second result came within a second of the first rewrite, so it waits until finish_writes
    // writes it.
    store.finish_writes();
    EXPECT_EQ(in_file(), 2u);
    record("3|http|80");
    // After finish_writes a save is in the file when save_soon returns, so no polling is needed.
    store.save_soon();
    EXPECT_EQ(in_file(), 3u);
}

TEST(ReachStoreText, SameBytesAsTheDocumentWriter) {
    ReachRecord full;
    full.reachability = Reachability::Unreachable;
    full.last_probe_at = kReachNow;
    full.last_success_at = kReachNow.plus_seconds(-90);
    full.failures = UINT32_MAX;
    full.target = "[fe80::1]:8443";
    full.error = "timeout";
    ReachRecord odd;
    // Non-ASCII bytes, a space, a quote, a backslash and a tab exercise the escaping of both
    // writers.
    odd.target = "nas-\xe5\xae\xb6.local:80 \"\\\t";
    // Covers no records, a default record, and several records with every field set.
    const std::vector<std::map<std::string, ReachRecord>> cases = {
        {},
        {{"1|http|80", ReachRecord{}}},
        {{"1|http|80", full}, {"2|https|443", odd}, {"30|ssh|22", full}},
    };
    for (const auto& records : cases) {
        EXPECT_EQ(reach_records_text(records), reach_file_text(core::ReachFile{records}));
    }
}

}  // namespace
}  // namespace karvo

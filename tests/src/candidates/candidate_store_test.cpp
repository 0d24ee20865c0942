/*
 * Tests the candidate row store: listing order, row mapping, decided endpoints, status updates,
 * and how probe failures and successes update, revive and merge rows. Each test builds a
 * CandidateDb whose add helper inserts rows with a status, MAC and timestamp. Rows are read back
 * through get_candidate. Timestamps are RFC 3339 text parsed by parsed_at.
 */
#include <gtest/gtest.h>

#include "src/candidates/candidate_rows.hpp"
#include "src/candidates/probe_record.hpp"
#include "tests/src/candidates/candidate_test_db.hpp"

using namespace karvo;

namespace {

core::Timestamp parsed_at(const char* text) {
    return *core::parse_rfc3339(text);
}

// Records a test failure when the read fails or the row is missing, then returns a default
// Candidate so the test can continue.
Candidate row(core::sqlite::Connection& db, std::int64_t id) {
    auto found = get_candidate(db, id);
    EXPECT_TRUE(found && *found);
    return found && *found ? **found : Candidate{};
}

TEST(CandidateStore, ListsByAddressTextPortSchemeWithoutGone) {
    karvo::testing::CandidateDb t;
    t.add("10.0.0.9", 80, "http");
    t.add("10.0.0.10", 443, "https");
    t.add("10.0.0.10", 80, "https");
    t.add("10.0.0.10", 80, "http");
    const auto gone = t.add("10.0.0.1", 80, "http", "gone");
    const auto rows = list_candidates(*t.db);
    ASSERT_TRUE(rows) << rows.error();
    std::vector<std::string> seen;
    for (const Candidate& c : *rows) seen.push_back(candidate_url(c));
    EXPECT_EQ(seen, (std::vector<std::string>{"http://10.0.0.10:80/", "https://10.0.0.10:80/",
                                              "https://10.0.0.10:443/", "http://10.0.0.9:80/"}));
    EXPECT_EQ(row(*t.db, gone).status, "gone");
    EXPECT_EQ(get_candidate(*t.db, 999).value(), std::nullopt);
}

TEST(CandidateStore, UnmappableRowFailsTheQuery) {
    karvo::testing::CandidateDb t;
    t.add("10.0.0.1", 80, "http");
    // A text value in an integer column cannot be mapped, and one bad row fails the whole listing
    // rather than being skipped.
    ASSERT_TRUE(t.db->exec("UPDATE candidates SET failure_count = 'many'"));
    EXPECT_FALSE(list_candidates(*t.db));
}

// Only accepted and dismissed rows with an IP address count; the new row, the gone row and the
// hostname row are dropped.
TEST(CandidateStore, DecidedEndpointsSkipGoneNewAndNonIp) {
    karvo::testing::CandidateDb t;
    t.add("10.0.0.1", 80, "http", "accepted");
    t.add("10.0.0.2", 22, "ssh", "dismissed");
    t.add("10.0.0.3", 80, "http", "new");
    t.add("10.0.0.4", 80, "http", "gone");
    t.add("nas.lan", 80, "http", "accepted");
    const auto decided = decided_endpoints(*t.db);
    ASSERT_TRUE(decided) << decided.error();
    EXPECT_EQ(decided->size(), 2u);
    EXPECT_TRUE(decided->contains(Endpoint{"10.0.0.1", 80}));
    EXPECT_TRUE(decided->contains(Endpoint{"10.0.0.2", 22}));
}

// Passing nullopt leaves the stored observation id untouched; an unknown id returns false rather
// than an error.
TEST(CandidateStore, SetStatusKeepsObservationWhenNoneGiven) {
    karvo::testing::CandidateDb t;
    const auto id = t.add("10.0.0.1", 80, "http");
    EXPECT_EQ(set_candidate_status(*t.db, id, "accepted", "42").value(), true);
    EXPECT_EQ(set_candidate_status(*t.db, id, "dismissed", std::nullopt).value(), true);
    EXPECT_EQ(row(*t.db, id).accepted_observation_id, "42");
    EXPECT_EQ(set_candidate_status(*t.db, 999, "dismissed", std::nullopt).value(), false);
}

// A failure on an address and port updates every scheme row on that pair, including the dismissed
// one. At 2026-01-08T00:00:00Z, exactly seven days after exact's timestamp, exact stays new, while
// older, one second further back, turns gone. The dismissed row keeps its status, and the port 80
// row is untouched.
TEST(CandidateStore, FailureCountsEveryRowOfThePairAndGoesGoneAfterSevenDays) {
    karvo::testing::CandidateDb t;
    const auto exact = t.add("192.168.1.5", 8080, "http", "new", "", "2026-01-01T00:00:00Z");
    const auto older = t.add("192.168.1.5", 8080, "https", "new", "", "2025-12-31T23:59:59Z");
    const auto dismissed =
        t.add("192.168.1.5", 8080, "ftp", "dismissed", "", "2025-01-01T00:00:00Z");
    const auto other = t.add("192.168.1.5", 80, "http");
    record_probe_failure(*t.db, "192.168.1.5", 8080, "timeout", parsed_at("2026-01-08T00:00:00Z"));
    EXPECT_EQ(row(*t.db, exact).status, "new");
    EXPECT_EQ(row(*t.db, older).status, "gone");
    EXPECT_EQ(row(*t.db, dismissed).status, "dismissed");
    for (auto id : {exact, older, dismissed}) {
        EXPECT_EQ(row(*t.db, id).failure_count, 1);
        EXPECT_EQ(row(*t.db, id).last_error, "timeout");
        EXPECT_EQ(row(*t.db, id).last_checked_at, "2026-01-08T00:00:00Z");
    }
    EXPECT_EQ(row(*t.db, other).failure_count, 0);
}

ProbeSuccess probe(std::optional<std::string> mac, const char* when = "2026-02-01T00:00:00Z") {
    return ProbeSuccess{std::move(mac), "10.0.0.5",     80, "http", "/", "Router",
                        "nginx",        parsed_at(when)};
}

// The first success inserts a new row. A later success on a gone row with a recorded failure
// revives it to new, clears the count and error, and advances last_seen_at.
TEST(CandidateStore, SuccessInsertsThenRevivesGoneRow) {
    karvo::testing::CandidateDb t;
    const auto id = record_probe_success(*t.db, probe(std::nullopt));
    ASSERT_TRUE(id) << id.error();
    Candidate c = row(*t.db, *id);
    EXPECT_EQ(c.status, "new");
    EXPECT_EQ(c.first_seen_at, "2026-02-01T00:00:00Z");
    EXPECT_EQ(c.title, "Router");

    ASSERT_TRUE(t.db->exec("UPDATE candidates SET status = 'gone'"));
    record_probe_failure(*t.db, "10.0.0.5", 80, "refused", parsed_at("2026-02-02T00:00:00Z"));
    EXPECT_EQ(record_probe_success(*t.db, probe(std::nullopt, "2026-02-03T00:00:00Z")), *id);
    c = row(*t.db, *id);
    EXPECT_EQ(c.status, "new");
    EXPECT_EQ(c.failure_count, 0);
    EXPECT_EQ(c.last_error, std::nullopt);
    EXPECT_EQ(c.last_seen_at, "2026-02-03T00:00:00Z");

    // Known now by its MAC: the address row takes it, no second row.
    EXPECT_EQ(record_probe_success(*t.db, probe("aa:bb")), *id);
    EXPECT_EQ(row(*t.db, *id).host_mac, "aa:bb");
    EXPECT_EQ(list_candidates(*t.db)->size(), 1u);
}

TEST(CandidateStore, MergeKeepsHigherRankAndEarlierFirstSeen) {
    struct Case {
        const char* a_status;
        const char* b_status;
        std::optional<std::string> probe_mac;
        bool keeps_a;
        std::optional<std::string> kept_mac;
    };
    const Case cases[] = {
        {"dismissed", "new", "aa:bb", true, "aa:bb"},
        {"new", "accepted", "aa:bb", false, "aa:bb"},
        {"new", "new", "aa:bb", true, "aa:bb"},
        {"new", "accepted", std::nullopt, false, std::nullopt},
    };
    for (const Case& c : cases) {
        karvo::testing::CandidateDb t;
        const auto a = t.add("10.0.0.9", 80, "http", c.a_status, "aa:bb", "2026-01-05T00:00:00Z");
        const auto b = t.add("10.0.0.5", 80, "http", c.b_status, "", "2026-01-02T00:00:00Z");
        // Without a probe MAC, both rows are moved to the probe's address so they collide on
        // address instead.
        if (!c.probe_mac) {
            ASSERT_TRUE(t.db->exec("UPDATE candidates SET address = '10.0.0.5'"));
        }
        const auto id = record_probe_success(*t.db, probe(c.probe_mac));
        ASSERT_TRUE(id) << id.error();
        EXPECT_EQ(*id, c.keeps_a ? a : b) << c.a_status << c.b_status;
        const Candidate kept = row(*t.db, *id);
        EXPECT_EQ(kept.status, c.keeps_a ? c.a_status : c.b_status);
        EXPECT_EQ(kept.host_mac, c.kept_mac);
        EXPECT_EQ(kept.address, "10.0.0.5");
        EXPECT_EQ(kept.first_seen_at, "2026-01-02T00:00:00Z");
        EXPECT_EQ(get_candidate(*t.db, c.keeps_a ? b : a).value(), std::nullopt);
    }
}

// A trigger aborts any title update, so the success fails partway; the rollback must leave no open
// transaction and no inserted row.
TEST(CandidateStore, FailedSuccessRollsBack) {
    karvo::testing::CandidateDb t;
    ASSERT_TRUE(
        t.db->exec("CREATE TRIGGER no_title BEFORE UPDATE OF title ON candidates BEGIN "
                   "SELECT RAISE(ABORT, 'no'); END"));
    EXPECT_FALSE(record_probe_success(*t.db, probe(std::nullopt)));
    EXPECT_FALSE(t.db->in_transaction());
    EXPECT_TRUE(list_candidates(*t.db)->empty());
}

// Web schemes keep the path, here '/', while ssh drops it.
TEST(CandidateStore, UrlKeepsPathOnlyForWeb) {
    Candidate c;
    c.address = "10.0.0.5";
    c.port = 22;
    c.scheme = "ssh";
    c.path = "/";
    EXPECT_EQ(candidate_url(c), "ssh://10.0.0.5:22");
    c.scheme = "https";
    c.port = 8443;
    EXPECT_EQ(candidate_url(c), "https://10.0.0.5:8443/");
}

}  // namespace

/*
 * Exercises the candidate HTTP handlers for compare, dismiss, restore, accept and list against a
 * temporary candidate database. SetUp moves the test database into a shared CandidatesState and
 * wires the route dependencies to in-memory fakes. fetch_page serves from the pages map and
 * records each URL, and create_entry records its input and can be held on the release signal. Each
 * route coroutine runs to completion on its own io_context, and tests assert status codes, the
 * "error" and "message" members of the JSON body, and how many pages were fetched.
 */
#include "src/candidates/candidate_routes.hpp"

#include <gtest/gtest.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/use_future.hpp>

#include "src/candidates/candidate_rows.hpp"
#include "tests/src/candidates/candidate_test_db.hpp"

using namespace karvo;

namespace {

// Parses a response body as JSON; error answers carry a code under "error" and text under
// "message".
JsonValue candidate_body(const Response& r) {
    return JsonValue::parse(r.body);
}

class CandidateRoutes : public ::testing::Test {
  protected:
    void SetUp() override {
        // The database moves into the shared state and the emptied optional is reset, so only
        // state holds the connection.
        state = std::make_shared<CandidatesState>(std::move(*t.db));
        t.db.reset();
        deps.candidates = state;
        deps.snapshot_slot = std::make_shared<WorldSnapshotSlot>();
        deps.fetch_page = [this](std::string url) -> boost::asio::awaitable<FetchResult> {
            fetched.push_back(url);
            auto page = pages.find(url);
            // A URL with no prepared page fails as Refused, which compare reports as "refused" for
            // that candidate.
            if (page == pages.end()) co_return std::unexpected(FetchError::Refused);
            co_return page->second;
        };
        deps.create_entry = [this](CandidateEntryInput input)
            -> boost::asio::awaitable<std::expected<SavedEntry, Response>> {
            entries.push_back(input);
            // While release is set, each entry creation blocks until the signal fires; saved ids
            // count up from 101 in creation order.
            if (release) co_await release->wait();
            co_return SavedEntry{std::to_string(100 + entries.size()), "7", 3};
        };
    }

    // Inserts a candidate row with placeholder timestamps and path '/', returning SQLite's last
    // insert rowid, read under the same lock as the insert.
    std::int64_t add(const std::string& address, int port, const std::string& scheme,
                     const std::string& status = "new") {
        std::scoped_lock lock(state->lock);
        auto done = state->connection.execute(
            "INSERT INTO candidates (address, port, scheme, path, first_seen_at, last_seen_at, "
            "last_checked_at, status) VALUES (?1, ?2, ?3, '/', 'x', 'x', 'x', ?4)",
            address, port, scheme, status);
        EXPECT_TRUE(done);
        return sqlite3_last_insert_rowid(state->connection.handle());
    }

    // Reads one candidate under the state lock, for ids the test knows exist.
    Candidate row(std::int64_t id) {
        std::scoped_lock lock(state->lock);
        return **get_candidate(state->connection, id);
    }

    Response run(boost::asio::awaitable<Response> route) {
        boost::asio::io_context io;
        auto answer = boost::asio::co_spawn(io, std::move(route), boost::asio::use_future);
        io.run();
        return answer.get();
    }

    // Builds a fetch result whose final URL can differ from the requested one, which is how a
    // redirect is staged.
    static FetchResponse page(const char* final_url, const char* body) {
        FetchResponse p;
        p.final_url = *core::parse_url(final_url);
        p.body = body;
        return p;
    }

    karvo::testing::CandidateDb t;
    SharedCandidates state;
    CandidateRouteDeps deps;
    std::map<std::string, FetchResponse> pages;
    std::vector<std::string> fetched;
    std::vector<CandidateEntryInput> entries;
    std::optional<ReadySignal> release;
};

TEST_F(CandidateRoutes, CompareRefusesBadInput) {
    const auto a = add("10.0.0.5", 80, "http");
    struct Case {
        std::string body;
        int status;
        const char* error;
    };
    // Builds an ids list of 17 numbers, which the route rejects as bad_ids.
    std::string seventeen = "{\"ids\":[";
    for (int i = 1; i <= 17; ++i) seventeen += std::to_string(i) + (i < 17 ? "," : "]}");
    const std::string id = std::to_string(a);
    // An unknown member, a non-integer id, trailing text or no ids member give bad_request. One id
    // repeated (one distinct id) or 17 ids give bad_ids. An array-wrapped list gets past the shape
    // checks and fails with 404 only on the unknown id 999.
    const Case cases[] = {
        {R"({"ids":[1,2],"x":1})", 400, "bad_request"},
        {R"({"ids":[1,2.5]})", 400, "bad_request"},
        {R"({"ids":[1,2]} x)", 400, "bad_request"},
        {R"({})", 400, "bad_request"},
        {"{\"ids\":[" + id + "," + id + "]}", 400, "bad_ids"},
        {seventeen, 400, "bad_ids"},
        {"[[" + id + ",999]]", 404, "missing"},
    };
    for (const Case& c : cases) {
        const Response r = run(compare_candidates(deps, c.body));
        EXPECT_EQ(r.status, c.status) << c.body;
        EXPECT_EQ(candidate_body(r)["error"], c.error) << c.body;
    }
    // No rejected request reaches the fetch stage.
    EXPECT_TRUE(fetched.empty());
    // A shape error carries the fixed localized message checked here.
    EXPECT_EQ(candidate_body(run(compare_candidates(deps, R"({"ids":[1,2],"x":1})")))["message"],
              "需要 ids");
}

TEST_F(CandidateRoutes, CompareFindsRedirectAndReusesFreshSignatures) {
    const auto a = add("10.77.0.2", 80, "http");
    const auto b = add("10.77.0.2", 8080, "http");
    const auto ssh = add("10.77.0.2", 22, "ssh");
    const auto dead = add("10.77.0.2", 81, "http");
    // Ports 80 and 8080 both end at the same final URL with the same body, which compare reports
    // as one pair scoring 100 with reason redirect.
    pages["http://10.77.0.2:80/"] = page("http://10.77.0.2/", "welcome home");
    pages["http://10.77.0.2:8080/"] = page("http://10.77.0.2/", "welcome home");
    // Here a is listed twice and the request still succeeds, unlike the repeated-id case in
    // CompareRefusesBadInput, where only one distinct id remained.
    const std::string ids = "{\"ids\":[" + std::to_string(b) + "," + std::to_string(a) + "," +
                            std::to_string(ssh) + "," + std::to_string(dead) + "," +
                            std::to_string(a) + "]}";
    Response r = run(compare_candidates(deps, ids));
    ASSERT_EQ(r.status, 200);
    JsonValue answer = candidate_body(r);
    ASSERT_EQ(answer["pairs"].size(), 1u);
    // The pair lists a before b even though b came first in the request.
    EXPECT_EQ(answer["pairs"][0]["a"], a);
    EXPECT_EQ(answer["pairs"][0]["b"], b);
    EXPECT_EQ(answer["pairs"][0]["score"], 100);
    EXPECT_EQ(answer["pairs"][0]["same"], true);
    EXPECT_EQ(answer["pairs"][0]["reasons"][0], "redirect");
    // The ssh candidate is neither paired nor failed; only the refused page appears under failed.
    EXPECT_EQ(answer["failed"],
              JsonValue::parse("[{\"id\":" + std::to_string(dead) + ",\"error\":\"refused\"}]"));
    // Three fetches: the two web pages and the dead one; the ssh candidate is never fetched.
    EXPECT_EQ(fetched.size(), 3u);

    // Fresh: cached now. 599 s old: reused; 600 s: fetched again; dated ahead: reused.
    struct Age {
        std::int64_t seconds;
        bool fetched;
    };
    for (const Age age : {Age{599, false}, Age{600, true}, Age{-100, false}}) {
        {
            std::scoped_lock lock(state->lock);
            // Rewrites each cached signature's timestamp so its age is exactly age.seconds; -100
            // dates it in the future.
            for (auto& [id, entry] : state->signatures) {
                entry.second = core::Timestamp::now().plus_seconds(-age.seconds);
            }
        }
        fetched.clear();
        r = run(compare_candidates(deps, ids));
        EXPECT_EQ(r.status, 200);
        // The dead page has no signature, so it is fetched every time.
        EXPECT_EQ(fetched.size(), age.fetched ? 3u : 1u) << age.seconds;
    }
}

// Restoring a row that is not dismissed is a 409 conflict. Dismissing twice still returns 200.
// Restore returns the row to "new", and an unknown id is 404 for either route.
TEST_F(CandidateRoutes, DismissAndRestore) {
    const auto id = add("10.0.0.5", 80, "http");
    EXPECT_EQ(restore_candidate(*state, id).status, 409);
    EXPECT_EQ(candidate_body(restore_candidate(*state, id))["error"], "not_dismissed");
    EXPECT_EQ(candidate_body(dismiss_candidate(*state, id)), JsonValue::parse(R"({"ok":true})"));
    EXPECT_EQ(dismiss_candidate(*state, id).status, 200);
    EXPECT_EQ(row(id).status, "dismissed");
    EXPECT_EQ(restore_candidate(*state, id).status, 200);
    EXPECT_EQ(row(id).status, "new");
    EXPECT_EQ(dismiss_candidate(*state, 999).status, 404);
    EXPECT_EQ(candidate_body(restore_candidate(*state, 999))["message"], "没有这个候选");
}

// A null name falls back to the candidate's title and the kind follows the scheme; a given name
// and kind pass through unchanged, even an unrecognised kind.
TEST_F(CandidateRoutes, AcceptBuildsTheEntry) {
    const auto ssh = add("10.0.0.5", 22, "ssh");
    const auto web = add("10.0.0.5", 80, "http");
    {
        std::scoped_lock lock(state->lock);
        ASSERT_TRUE(state->connection.exec("UPDATE candidates SET title = 'Router'"));
    }
    EXPECT_EQ(run(accept_candidate(deps, ssh, R"({"name":null})")).status, 200);
    EXPECT_EQ(run(accept_candidate(deps, web, R"({"name":"Mine","kind":"odd"})")).status, 200);
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0].url, "ssh://10.0.0.5:22");
    EXPECT_EQ(entries[0].kind, "remote-shell");
    EXPECT_EQ(entries[0].name, "Router");
    EXPECT_EQ(entries[0].host, "auto");
    EXPECT_EQ(entries[1].name, "Mine");
    EXPECT_EQ(entries[1].kind, "odd");
    EXPECT_EQ(row(ssh).status, "accepted");
    // Accepting stores the created entry's id, 101 from the fake creator, on the candidate row.
    EXPECT_EQ(row(ssh).accepted_observation_id, "101");

    struct Case {
        std::int64_t id;
        const char* body;
        int status;
        const char* error;
    };
    // An accepted row gives 409 and an unknown id 404. An unknown member, a non-string name or a
    // non-object body give 400. None of these reaches create_entry, so the count stays at two.
    const Case cases[] = {
        {ssh, "", 409, "accepted"},
        {999, "", 404, "missing"},
        {web, R"({"alias":"x"})", 400, "bad_request"},
        {web, R"({"name":3})", 400, "bad_request"},
        {web, "[]", 400, "bad_request"},
    };
    for (const Case& c : cases) {
        const Response r = run(accept_candidate(deps, c.id, c.body));
        EXPECT_EQ(r.status, c.status) << c.body;
        EXPECT_EQ(candidate_body(r)["error"], c.error) << c.body;
    }
    EXPECT_EQ(entries.size(), 2u);
    // Scheme to kind mapping, alongside ssh to remote-shell above.
    EXPECT_EQ(candidate_entry_kind("nfs"), "file-access");
    EXPECT_EQ(candidate_entry_kind("rdp"), "remote-desktop");
    EXPECT_EQ(candidate_entry_kind("https"), "application");
}

// Both accepts share one io_context and the first is held inside create_entry; once released, only
// the first succeeds, the second answers 409, and create_entry ran once.
TEST_F(CandidateRoutes, TwoAcceptsAtOnceMakeOneEntry) {
    const auto id = add("10.0.0.5", 22, "ssh");
    release.emplace();
    boost::asio::io_context io;
    auto first = boost::asio::co_spawn(io, accept_candidate(deps, id, ""), boost::asio::use_future);
    auto second =
        boost::asio::co_spawn(io, accept_candidate(deps, id, ""), boost::asio::use_future);
    // poll runs only handlers that are ready, so it returns while the first accept waits on
    // release instead of blocking.
    io.poll();
    ASSERT_EQ(entries.size(), 1u);  // the first waits in the entry creator
    release->set();
    io.run();
    EXPECT_EQ(first.get().status, 200);
    const Response later = second.get();
    EXPECT_EQ(later.status, 409);
    EXPECT_EQ(candidate_body(later)["message"], "这个候选已经添加过");
    EXPECT_EQ(entries.size(), 1u);
}

// Rows with status gone are omitted while dismissed rows are still listed, so three of the four
// rows come back.
TEST_F(CandidateRoutes, ListAddsUrlHostNameAndSimilarOverNewRows) {
    const auto a = add("10.0.0.5", 80, "http");
    const auto b = add("10.0.0.5", 8080, "http");
    const auto c = add("10.0.0.5", 8081, "http", "dismissed");
    add("10.0.0.5", 22, "ssh", "gone");
    {
        std::scoped_lock lock(state->lock);
        // All three rows share a host MAC and a cached signature with the same final URL, yet only
        // a and b appear in similar, so the dismissed row c is left out of pairing.
        ASSERT_TRUE(state->connection.exec("UPDATE candidates SET host_mac = 'aa:bb'"));
        for (auto id : {a, b, c}) {
            PageSignature sig;
            sig.final_url = "http://10.0.0.5/";
            cache_page_signature(*state, id, sig, core::Timestamp::from_seconds(0));
        }
    }
    // A forgotten entity and a live one share the MAC key; host_name comes from the live one,
    // "Router".
    auto snapshot = std::make_shared<WorldSnapshot>();
    core::Entity forgotten;
    forgotten.display_name = "Old";
    forgotten.forgotten = true;
    forgotten.identity_keys = {{core::KeyClass::Mac, "aa:bb"}};
    core::Entity live = forgotten;
    live.display_name = "Router";
    live.forgotten = false;
    snapshot->world.entities.emplace(core::EntityId{1}, forgotten);
    snapshot->world.entities.emplace(core::EntityId{2}, live);
    deps.snapshot_slot->publish(snapshot);

    const Response r = run(list_candidates_route(deps));
    ASSERT_EQ(r.status, 200);
    const JsonValue answer = candidate_body(r);
    ASSERT_EQ(answer["candidates"].size(), 3u);
    EXPECT_EQ(answer["candidates"][0]["url"], "http://10.0.0.5:80/");
    EXPECT_EQ(answer["candidates"][0]["host_name"], "Router");
    // Each listed candidate carries 17 members.
    EXPECT_EQ(answer["candidates"][0].size(), 17u);
    ASSERT_EQ(answer["similar"].size(), 1u);
    EXPECT_EQ(answer["similar"][0]["a"], a);
    EXPECT_EQ(answer["similar"][0]["b"], b);
    // Member order follows the record.
    EXPECT_EQ(r.body.substr(0, 23), R"({"candidates":[{"id":1,)");
}

}  // namespace

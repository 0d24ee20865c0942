/*
 * Drives the candidate accept route through the shared entry-route fixture. A candidate row is
 * inserted straight into the candidates database, accepted over POST, and the resulting
 * observation is read back from the latest world snapshot to check its Entry attribute. A second
 * accept of the same candidate answers 409 with error accepted, while an accept refused by the
 * entry rules leaves the candidate open to a later accept.
 */
#include <gtest/gtest.h>

#include <mutex>

#include "core/world/ingest_entry_pins.hpp"
#include "src/actor/world_snapshot.hpp"
#include "tests/src/entries/entry_route_fixture.hpp"

namespace karvo {
namespace {

class CandidateAccept : public testing::EntryRouteTest {
  protected:
    // Inserts a candidate with status new and an empty path under the candidates lock. It reads
    // the row id while still holding the lock, because sqlite3_last_insert_rowid is per connection
    // and another insert on it would change the value.
    std::int64_t add_candidate(const char* address, int port, const char* scheme,
                               std::optional<std::string> title) {
        std::scoped_lock lock(state.candidates_state->lock);
        auto& db = state.candidates_state->connection;
        auto inserted = db.execute(
            "INSERT INTO candidates (address, port, scheme, path, title, first_seen_at, "
            "last_seen_at, last_checked_at, status) VALUES (?1, ?2, ?3, '', ?4, "
            "'2026-01-01T00:00:00Z', '2026-01-01T00:00:00Z', '2026-01-01T00:00:00Z', 'new')",
            address, std::int64_t{port}, scheme, title);
        EXPECT_TRUE(inserted);
        return sqlite3_last_insert_rowid(db.handle());
    }
    Response accept(std::int64_t id, std::string body = "") {
        return call("POST", "/api/candidates/{id}/accept", std::move(body), std::to_string(id));
    }
    // Stores the fresh snapshot in a member so the returned pointer into its world stays valid
    // after the call. Returns null when the observation's payload holds no Entry.
    const core::attr::Entry* entry_of(const std::string& observation_id) {
        snapshot = state.snapshot_slot->peek();
        const auto& o =
            snapshot->world.observations.at(core::ObservationId(*core::parse_u128(observation_id)));
        for (const auto& a : o.payload) {
            if (const auto* e = core::attribute_if<core::attr::Entry>(a)) return e;
        }
        return nullptr;
    }
    std::shared_ptr<const WorldSnapshot> snapshot;
};

TEST_F(CandidateAccept, AcceptingMakesAManualEntry) {
    // Expected here: an ssh candidate on port 22 becomes kind remote-shell, and its title becomes
    // the entry name.
    const auto id = add_candidate("nas.local", 22, "ssh", "NAS shell");
    const Response r = accept(id);
    ASSERT_EQ(r.status, 200) << r.body;
    const JsonValue saved = json(r);
    ASSERT_TRUE(saved["observation_id"].is_string()) << r.body;
    EXPECT_TRUE(saved["capability_id"].is_string());
    EXPECT_TRUE(saved["revision"].is_number());
    const auto* entry = entry_of(saved["observation_id"]);
    ASSERT_TRUE(entry);
    EXPECT_EQ(entry->kind, "remote-shell");
    EXPECT_EQ(entry->name, "NAS shell");
    EXPECT_EQ(entry->host, "nas.local");
    EXPECT_EQ(entry->port, 22);

    const Response again = accept(id);
    EXPECT_EQ(again.status, 409);
    EXPECT_EQ(json(again)["error"], "accepted");
}

TEST_F(CandidateAccept, TheBodyNamesTheEntryAndEntryRefusalsPassThrough) {
    // With no title, name and kind come from the body. A kind the entry rules refuse passes
    // through as their own 400 bad_kind.
    const auto web = add_candidate("printer.local", 631, "http", std::nullopt);
    const Response named = accept(web, R"({"name": "Printer", "kind": "printing"})");
    ASSERT_EQ(named.status, 200) << named.body;
    const auto* entry = entry_of(json(named)["observation_id"]);
    ASSERT_TRUE(entry);
    EXPECT_EQ(entry->name, "Printer");
    EXPECT_EQ(entry->kind, "printing");

    const auto odd = add_candidate("box.local", 22, "ssh", std::nullopt);
    const Response refused = accept(odd, R"({"kind": "Shell"})");
    EXPECT_EQ(refused.status, 400) << refused.body;
    EXPECT_EQ(json(refused)["error"], "bad_kind");
    // A refused accept leaves the candidate to be accepted later.
    EXPECT_EQ(accept(odd).status, 200);
}

}  // namespace
}  // namespace karvo

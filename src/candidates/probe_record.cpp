#include "src/candidates/probe_record.hpp"

#include <sqlite3.h>

#include <algorithm>

#include "src/candidates/candidate_rows.hpp"

namespace karvo {
namespace {

constexpr std::int64_t kGoneAfterSeconds = 604800;

int status_rank(std::string_view status) {
    if (status == "accepted") return 3;
    if (status == "dismissed") return 2;
    if (status == "new") return 1;
    return 0;
}

std::expected<void, std::string> run(core::sqlite::Result<void> done) {
    if (!done) return std::unexpected(std::move(done.error().message));
    return {};
}

// Steps 2 to 5 inside the open transaction.
std::expected<std::int64_t, std::string> settle(core::sqlite::Connection& db,
                                                const ProbeSuccess& p) {
    const auto a =
        p.host_mac ? find_candidate(db, "host_mac = ?1 AND scheme = ?2 AND port = ?3 AND path = ?4",
                                    *p.host_mac, p.scheme, p.port, p.path)
                   : find_candidate(db,
                                    "host_mac IS NOT NULL AND address = ?1 AND scheme = ?2 "
                                    "AND port = ?3 AND path = ?4",
                                    p.address, p.scheme, p.port, p.path);
    if (!a) return std::unexpected(a.error());
    const auto b = find_candidate(
        db, "host_mac IS NULL AND address = ?1 AND scheme = ?2 AND port = ?3 AND path = ?4",
        p.address, p.scheme, p.port, p.path);
    if (!b) return std::unexpected(b.error());

    std::int64_t id = 0;
    if (*a && *b) {
        const bool keep_b = status_rank((*b)->status) > status_rank((*a)->status);
        const Candidate& kept = keep_b ? **b : **a;
        const Candidate& other = keep_b ? **a : **b;
        if (auto r = run(db.execute("DELETE FROM candidates WHERE id = ?1", other.id)); !r) {
            return std::unexpected(r.error());
        }
        const std::string first = std::min(kept.first_seen_at, other.first_seen_at);
        const std::optional<std::string> mac = p.host_mac ? p.host_mac : kept.host_mac;
        if (auto r = run(
                db.execute("UPDATE candidates SET host_mac = ?2, address = ?3, first_seen_at = ?4 "
                           "WHERE id = ?1",
                           kept.id, mac, p.address, first));
            !r) {
            return std::unexpected(r.error());
        }
        id = kept.id;
    } else if (*a) {
        if (auto r = run(db.execute("UPDATE candidates SET address = ?2 WHERE id = ?1", (*a)->id,
                                    p.address));
            !r) {
            return std::unexpected(r.error());
        }
        id = (*a)->id;
    } else if (*b) {
        if (auto r = run(db.execute("UPDATE candidates SET host_mac = ?2 WHERE id = ?1", (*b)->id,
                                    p.host_mac));
            !r) {
            return std::unexpected(r.error());
        }
        id = (*b)->id;
    } else {
        const std::string at = core::time_text(p.at);
        if (auto r = run(db.execute(
                "INSERT INTO candidates (host_mac, address, port, scheme, path, first_seen_at, "
                "last_seen_at, last_checked_at, status) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?6, ?6, "
                "'new')",
                p.host_mac, p.address, p.port, p.scheme, p.path, at));
            !r) {
            return std::unexpected(r.error());
        }
        id = sqlite3_last_insert_rowid(db.handle());
    }
    if (auto r = run(db.execute(
            "UPDATE candidates SET title = ?2, server = ?3, last_seen_at = ?4, last_checked_at = "
            "?4, failure_count = 0, last_error = NULL, status = CASE WHEN status = 'gone' THEN "
            "'new' ELSE status END WHERE id = ?1",
            id, p.title, p.server, core::time_text(p.at)));
        !r) {
        return std::unexpected(r.error());
    }
    return id;
}

}  // namespace

std::expected<std::int64_t, std::string> record_probe_success(core::sqlite::Connection& connection,
                                                              const ProbeSuccess& probe) {
    if (auto r = run(connection.exec("BEGIN IMMEDIATE")); !r) return std::unexpected(r.error());
    auto id = settle(connection, probe);
    if (id) {
        if (auto r = run(connection.exec("COMMIT")); !r) id = std::unexpected(r.error());
    }
    if (!id && connection.in_transaction()) (void)connection.exec("ROLLBACK");
    return id;
}

void record_probe_failure(core::sqlite::Connection& connection, std::string_view address,
                          std::uint16_t port, std::string_view error_word,
                          const core::Timestamp& now) {
    auto counted = connection.execute(
        "UPDATE candidates SET failure_count = failure_count + 1, last_checked_at = ?3, "
        "last_error = ?4 WHERE address = ?1 AND port = ?2",
        address, port, core::time_text(now), error_word);
    if (!counted) return;
    const std::string cutoff = core::time_text(now.plus_seconds(-kGoneAfterSeconds));
    (void)connection.execute(
        "UPDATE candidates SET status = 'gone' WHERE address = ?1 AND port = ?2 AND status = "
        "'new' AND last_seen_at < ?3",
        address, port, cutoff);
}

}  // namespace karvo

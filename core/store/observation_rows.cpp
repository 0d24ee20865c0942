/*
 * Builds the rows a save writes to the observations table and writes them, either whole into an
 * emptied table or as the difference from the previous save's rows. A row is a shared pointer to a
 * world record plus its status, so matching pointers mean unchanged content; the status comes from
 * observation_status for a fresh save, or from the table itself right after a load. Texts are
 * looked up by the row's position, so they must be prepared from the same records in the same
 * order.
 */
#include "core/store/observation_rows.hpp"

#include <string>
#include <unordered_map>

#include "core/store/row_values.hpp"
#include "core/store/stored_time.hpp"

namespace karvo::core {
namespace {

// Both statements bind the same nine parameters in the same order, id first, so write_row serves
// the insert and the update alike.
constexpr std::string_view kInsertObservation =
    "INSERT INTO observations (id, source, fingerprint, first_seen_at, last_seen_at, "
    "expires_at, retracted_at, status, payload) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9)";
constexpr std::string_view kUpdateObservation =
    "UPDATE observations SET source = ?2, fingerprint = ?3, first_seen_at = ?4, "
    "last_seen_at = ?5, expires_at = ?6, retracted_at = ?7, status = ?8, payload = ?9 "
    "WHERE id = ?1";
constexpr std::string_view kDeleteObservation = "DELETE FROM observations WHERE id = ?1";

// An absent time stays empty in the row; a present one is written as the stored time text.
std::optional<std::string> optional_row_time(const std::optional<Timestamp>& t) {
    if (!t) return std::nullopt;
    return stored_time_text(*t);
}

// Runs the insert or update for one row, with the columns in the order of both statements.
StoreResult<void> write_row(sqlite::Statement& statement, const ObservationRow& row,
                            const ObservationTexts::Texts& texts) {
    const auto& [id, o] = *row.record;
    return lift(statement.execute(
        id_text(id), o.source, texts.fingerprint, stored_time_text(o.first_seen_at),
        stored_time_text(o.last_seen_at), optional_row_time(o.expires_at),
        optional_row_time(o.retracted_at), stored_text(row.status), texts.payload));
}

// Matches the text against the stored text of the three statuses in turn; anything else gives
// nothing.
std::optional<ObservationStatus> parse_status(std::string_view text) {
    for (const auto status :
         {ObservationStatus::Active, ObservationStatus::Expired, ObservationStatus::Retracted}) {
        if (stored_text(status) == text) return status;
    }
    return std::nullopt;
}

}  // namespace

ObservationRows observation_rows(const ObservationTexts::Records& records, const Timestamp& now) {
    ObservationRows rows;
    rows.reserve(records.size());
    for (auto it = records.begin(); it != records.end(); ++it) {
        // it.shared() hands over the map's own record pointer, which a later save compares by
        // address to spot unchanged records.
        rows.push_back(ObservationRow{it.shared(), observation_status(it->second, now)});
    }
    return rows;
}

StoreResult<std::optional<ObservationRows>> stored_observation_rows(
    sqlite::Connection& c, const ObservationTexts::Records& records) {
    std::unordered_map<std::string, ObservationStatus> stored;
    bool readable = true;
    auto read =
        for_each_row(c, "SELECT id, status FROM observations",
                     [&](const sqlite::Statement& row) -> StoreResult<void> {
                         auto id = text_column(row, 0);
                         if (!id) return error_of(id);
                         auto status = text_column(row, 1);
                         if (!status) return error_of(status);
                         const auto parsed = parse_status(*status);
                         // An unknown status marks the table unreadable but the read goes on; the
                         // Active placed here only fills the map, since the result is dropped
                         // below.
                         if (!parsed) readable = false;
                         stored.emplace(std::move(*id), parsed.value_or(ObservationStatus::Active));
                         return {};
                     });
    if (!read) return error_of(read);
    // A row count that differs from the records means the table holds rows other than theirs.
    if (!readable || stored.size() != records.size()) return std::nullopt;
    ObservationRows rows;
    rows.reserve(records.size());
    for (auto it = records.begin(); it != records.end(); ++it) {
        // A row is found again by the id text a save writes; one stored in another form is not.
        const auto found = stored.find(id_text(it->first));
        if (found == stored.end()) return std::nullopt;
        rows.push_back(ObservationRow{it.shared(), found->second});
    }
    return rows;
}

StoreResult<void> insert_observation_rows(sqlite::Connection& c, const ObservationRows& rows,
                                          const ObservationTexts& texts) {
    auto insert = lift(c.prepare(kInsertObservation));
    if (!insert) return error_of(insert);
    for (std::size_t i = 0; i < rows.size(); ++i) {
        if (auto done = write_row(*insert, rows[i], texts.at(i)); !done) return done;
    }
    return {};
}

StoreResult<bool> update_observation_rows(sqlite::Connection& c, const ObservationRows& before,
                                          const ObservationRows& after,
                                          const ObservationTexts& texts) {
    std::vector<const ObservationRow*> gone;
    // Indexes into `after`. A row that stops being active is written before any row becomes
    // active or is added, so that no two active rows of one source and fingerprint meet on
    // the way, which the table's unique index refuses.
    std::vector<std::size_t> deactivated;
    std::vector<std::size_t> activated;
    std::vector<std::size_t> added;
    std::size_t b = 0;
    std::size_t a = 0;
    // Merges the two id-sorted lists: with before ids 1, 2, 4 and after 2, 3, 4, id 1 is gone, 3
    // is added and 2 and 4 are compared.
    while (b < before.size() || a < after.size()) {
        if (a == after.size() ||
            (b < before.size() && before[b].record->first < after[a].record->first)) {
            gone.push_back(&before[b++]);
        } else if (b == before.size() || after[a].record->first < before[b].record->first) {
            added.push_back(a++);
        } else {
            const ObservationRow& was = before[b++];
            const ObservationRow& is = after[a];
            // Pointer comparison: a record the world did not rewrite keeps its address, so an
            // equal pointer and status means the row needs no write.
            if (was.record != is.record || was.status != is.status) {
                (is.status == ObservationStatus::Active ? activated : deactivated).push_back(a);
            }
            ++a;
        }
    }

    auto remove = lift(c.prepare(kDeleteObservation));
    if (!remove) return error_of(remove);
    auto update = lift(c.prepare(kUpdateObservation));
    if (!update) return error_of(update);
    auto insert = lift(c.prepare(kInsertObservation));
    if (!insert) return error_of(insert);
    // sqlite3_changes reports the rows changed by the last statement on this connection; anything
    // but one means the table did not hold the expected row.
    const auto one_row_changed = [&] { return sqlite3_changes(c.handle()) == 1; };

    for (const ObservationRow* row : gone) {
        auto done = lift(remove->execute(id_text(row->record->first)));
        if (!done) return std::unexpected(std::move(done.error()));
        if (!one_row_changed()) return false;
    }
    for (const auto* rows : {&deactivated, &activated}) {
        for (std::size_t i : *rows) {
            auto done = write_row(*update, after[i], texts.at(i));
            if (!done) return std::unexpected(std::move(done.error()));
            if (!one_row_changed()) return false;
        }
    }
    // Inserts are not counted one by one; the closing check compares the table's row count with
    // after.size().
    for (std::size_t i : added) {
        auto done = write_row(*insert, after[i], texts.at(i));
        if (!done) return std::unexpected(std::move(done.error()));
    }
    return table_holds_rows(c, "observations", after.size());
}

}  // namespace karvo::core

#include <optional>
#include <string>

#include "core/json/writer.hpp"
#include "core/store/decision_rows.hpp"
#include "core/store/observation_rows.hpp"
#include "core/store/record_rows.hpp"
#include "core/store/row_values.hpp"
#include "core/store/schema.hpp"
#include "core/store/store.hpp"
#include "core/store/stored_ambiguities.hpp"
#include "core/store/stored_time.hpp"
#include "core/store/support_rows.hpp"
#include "core/world/world.hpp"

namespace karvo::core {
namespace {

// Deleted in this order; the application tables are never touched. The observations, their
// support, and the entity and capability tables are written apart (below).
constexpr std::string_view kWorldTables[] = {"decisions", "separations", "usage", "meta"};

// One prepared insert, run once per row.
class Insert {
  public:
    static StoreResult<Insert> prepare(sqlite::Connection& c, std::string_view sql) {
        auto statement = lift(c.prepare(sql));
        if (!statement) return error_of(statement);
        return Insert(std::move(*statement));
    }
    template <class... Args>
    StoreResult<void> operator()(const Args&... args) {
        return lift(statement_.execute(args...));
    }

  private:
    explicit Insert(sqlite::Statement statement) : statement_(std::move(statement)) {}
    sqlite::Statement statement_;
};

StoreResult<void> write_meta(sqlite::Connection& c, const World& world) {
    auto insert = Insert::prepare(c, "INSERT INTO meta (key, value) VALUES (?1, ?2)");
    if (!insert) return error_of(insert);
    const std::pair<std::string_view, std::string> rows[] = {
        {"schema_version", std::to_string(SCHEMA_VERSION)},
        {"policy_version", std::to_string(POLICY_VERSION)},
        {"revision", std::to_string(world.revision)},
        {"next_id", u128_text(world.next_id)},
    };
    for (const auto& [key, value] : rows) {
        if (auto done = (*insert)(key, value); !done) return done;
    }
    return write_ambiguities_row(
        c, ambiguities_json(stored_ambiguity_records(world.ambiguities.items())));
}

// As the observation rows: between two saves few edges change.
StoreResult<void> write_support(sqlite::Connection& c, const SupportSet::set_type& edges,
                                const SupportSet::set_type* saved) {
    if (saved) {
        auto updated = update_support_rows(c, *saved, edges);
        if (updated && *updated) return {};
    }
    if (auto deleted = lift(c.exec("DELETE FROM observation_support")); !deleted) return deleted;
    return insert_support_rows(c, edges);
}

StoreResult<void> write_decisions(sqlite::Connection& c, const World& world) {
    auto insert =
        Insert::prepare(c, "INSERT INTO decisions (id, at, kind, payload) VALUES (?1, ?2, ?3, ?4)");
    if (!insert) return error_of(insert);
    for (const auto& row : decision_rows(world)) {
        if (auto done = (*insert)(row.id, stored_time_text(row.at), row.kind, row.payload); !done) {
            return done;
        }
    }
    return {};
}

StoreResult<void> write_separations(sqlite::Connection& c, const World& world) {
    auto insert =
        Insert::prepare(c, "INSERT INTO separations (entity_a, entity_b) VALUES (?1, ?2)");
    if (!insert) return error_of(insert);
    for (const auto& [a, b] : world.separations) {
        if (auto done = (*insert)(id_text(a), id_text(b)); !done) return done;
    }
    return {};
}

// Between two saves few entities and capabilities change: their rows are brought up to date
// from the records the last save wrote when those are known, else rewritten whole.
StoreResult<void> write_records(sqlite::Connection& c, const SavedRecords& records,
                                const SavedRecords* saved) {
    if (saved) {
        auto updated = update_record_rows(c, *saved, records);
        if (updated && *updated) return {};
    }
    return rewrite_record_rows(c, records);
}

StoreResult<void> write_usage(sqlite::Connection& c, const LaunchStats& usage) {
    auto insert = Insert::prepare(
        c, "INSERT INTO usage (capability_id, last_used_at, use_count) VALUES (?1, ?2, ?3)");
    if (!insert) return error_of(insert);
    for (const auto& [id, u] : usage) {
        auto done = (*insert)(id_text(id), stored_time_text(u.last_used_at), u.use_count);
        if (!done) return done;
    }
    return {};
}

// Most of a world's bytes are its observations, and between two saves few of them change: the
// table is brought up to date from what it held (`saved`) when that is known, else, or when
// the table turns out to hold something else, rewritten whole.
StoreResult<void> write_observations(sqlite::Connection& c, const ObservationRows& rows,
                                     const ObservationRows* saved, const ObservationTexts& texts) {
    if (saved) {
        auto updated = update_observation_rows(c, *saved, rows, texts);
        if (updated && *updated) return {};
    }
    if (auto deleted = lift(c.exec("DELETE FROM observations")); !deleted) return deleted;
    return insert_observation_rows(c, rows, texts);
}

// What the tables written apart held after the last save that committed, where known.
struct SavedRows {
    const ObservationRows* observations = nullptr;
    const SupportSet::set_type* support = nullptr;
    const SavedRecords* records = nullptr;
};

StoreResult<void> write_world(sqlite::Connection& c, const World& world, const LaunchStats& usage,
                              const ObservationRows& rows, const SavedRecords& records,
                              const SavedRows& saved, const ObservationTexts& texts) {
    for (const auto table : kWorldTables) {
        if (auto deleted = lift(c.exec("DELETE FROM " + std::string(table))); !deleted) {
            return deleted;
        }
    }
    if (auto done = write_meta(c, world); !done) return done;
    if (auto done = write_observations(c, rows, saved.observations, texts); !done) return done;
    if (auto done = write_support(c, world.support.edges(), saved.support); !done) return done;
    if (auto done = write_decisions(c, world); !done) return done;
    if (auto done = write_records(c, records, saved.records); !done) return done;
    if (auto done = write_separations(c, world); !done) return done;
    return write_usage(c, usage);
}

}  // namespace

StoreResult<void> Store::save_snapshot(const World& world, const LaunchStats& usage,
                                       const Timestamp& now) {
    if (auto same = check_file(); !same) return same;
    // A save rewrites most pages of the world tables. With the cache spilling at its default
    // size, pages are written to the log in mid-transaction, read back and written again; held
    // until the commit, each is written once. They are released below.
    if (auto kept = lift(connection_.exec("PRAGMA cache_spill = OFF")); !kept) return kept;
    observation_texts_.prepare(world.observations);
    ObservationRows rows = observation_rows(world.observations, now);
    SavedRecords records = saved_records(world);
    if (loaded_observations_) {
        // The statuses of the rows the load read, looked up before the write lock is taken;
        // when they cannot be read, the table is rewritten whole.
        auto stored = stored_observation_rows(connection_, *loaded_observations_);
        loaded_observations_.reset();
        if (stored && *stored) saved_observations_ = std::move(**stored);
    }
    StoreResult<void> saved = [&]() -> StoreResult<void> {
        auto transaction =
            lift(sqlite::Transaction::begin(connection_, sqlite::TransactionMode::Deferred));
        if (!transaction) return error_of(transaction);
        // Leaving early drops the transaction, which rolls it back.
        const SavedRows held{saved_observations_ ? &*saved_observations_ : nullptr,
                             saved_support_ ? &*saved_support_ : nullptr,
                             saved_records_ ? &*saved_records_ : nullptr};
        if (auto written =
                write_world(connection_, world, usage, rows, records, held, observation_texts_);
            !written)
            return written;
        return lift(transaction->commit());
    }();
    // A save that did not commit left the tables as they were.
    if (saved) {
        saved_observations_ = std::move(rows);
        saved_support_ = world.support.edges();
        saved_records_ = std::move(records);
    }
    // The pages a save went through are not needed until the next one, seconds later at the
    // earliest; between saves the connection holds none of them.
    sqlite3_db_release_memory(connection_.handle());
    return saved;
}

}  // namespace karvo::core

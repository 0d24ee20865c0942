#include <optional>
#include <string>

#include "core/store/derived_rows.hpp"
#include "core/store/observation_rows.hpp"
#include "core/store/record_rows.hpp"
#include "core/store/row_values.hpp"
#include "core/store/store.hpp"
#include "core/store/support_rows.hpp"
#include "core/world/world.hpp"

namespace karvo::core {
namespace {

// Between two saves few rows change: a table is brought up to date from what it held (`saved`)
// when that is known, else, or when the update finds it holding something else, rewritten
// whole.
template <class Rows, class Update, class Rewrite>
StoreResult<void> update_or_rewrite(const Rows* saved, Update update, Rewrite rewrite) {
    if (saved) {
        auto updated = update(*saved);
        if (updated && *updated) return {};
    }
    return rewrite();
}

StoreResult<void> write_support(sqlite::Connection& c, const SupportSet::set_type& edges,
                                const SupportSet::set_type* saved) {
    return update_or_rewrite(
        saved, [&](const auto& held) { return update_support_rows(c, held, edges); },
        [&]() -> StoreResult<void> {
            auto deleted = lift(c.exec("DELETE FROM observation_support"));
            if (!deleted) return deleted;
            return insert_support_rows(c, edges);
        });
}

StoreResult<void> write_records(sqlite::Connection& c, const SavedRecords& records,
                                const SavedRecords* saved) {
    return update_or_rewrite(
        saved, [&](const auto& held) { return update_record_rows(c, held, records); },
        [&] { return rewrite_record_rows(c, records); });
}

// Most of a world's bytes are its observations.
StoreResult<void> write_observations(sqlite::Connection& c, const ObservationRows& rows,
                                     const ObservationRows* saved, const ObservationTexts& texts) {
    return update_or_rewrite(
        saved, [&](const auto& held) { return update_observation_rows(c, held, rows, texts); },
        [&]() -> StoreResult<void> {
            auto deleted = lift(c.exec("DELETE FROM observations"));
            if (!deleted) return deleted;
            return insert_observation_rows(c, rows, texts);
        });
}

StoreResult<void> write_derived(sqlite::Connection& c, const DerivedRows& rows,
                                const DerivedRows* saved) {
    return update_or_rewrite(
        saved, [&](const auto& held) { return update_derived_rows(c, held, rows); },
        [&] { return rewrite_derived_rows(c, rows); });
}

// What the tables held after the last save that committed, where known.
struct SavedRows {
    const ObservationRows* observations = nullptr;
    const SupportSet::set_type* support = nullptr;
    const SavedRecords* records = nullptr;
    const DerivedRows* derived = nullptr;
};

// What a save writes, rendered before it takes the write lock.
struct RenderedRows {
    const ObservationRows& observations;
    const SavedRecords& records;
    const DerivedRows& derived;
};

StoreResult<void> write_world(sqlite::Connection& c, const World& world,
                              const RenderedRows& rows, const SavedRows& saved,
                              const ObservationTexts& texts) {
    if (auto done = write_derived(c, rows.derived, saved.derived); !done) return done;
    if (auto done = write_observations(c, rows.observations, saved.observations, texts); !done) {
        return done;
    }
    if (auto done = write_support(c, world.support.edges(), saved.support); !done) return done;
    return write_records(c, rows.records, saved.records);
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
    DerivedRows derived = derived_rows(world, usage);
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
                             saved_records_ ? &*saved_records_ : nullptr,
                             saved_derived_ ? &*saved_derived_ : nullptr};
        if (auto written = write_world(connection_, world, RenderedRows{rows, records, derived},
                                       held, observation_texts_);
            !written)
            return written;
        return lift(transaction->commit());
    }();
    // A save that did not commit left the tables as they were.
    if (saved) {
        saved_observations_ = std::move(rows);
        saved_support_ = world.support.edges();
        saved_records_ = std::move(records);
        saved_derived_ = std::move(derived);
    }
    // The pages a save went through are not needed until the next one, seconds later at the
    // earliest; between saves the connection holds none of them.
    sqlite3_db_release_memory(connection_.handle());
    return saved;
}

}  // namespace karvo::core

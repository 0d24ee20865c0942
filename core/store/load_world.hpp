#pragma once

#include <variant>
#include <vector>

#include "core/base/run_jobs.hpp"
#include "core/base/timestamp.hpp"
#include "core/observe/observation.hpp"
#include "core/store/meta_rows.hpp"
#include "core/store/sqlite.hpp"
#include "core/store/store.hpp"
#include "core/store/store_error.hpp"
#include "core/store/usage.hpp"
#include "core/world/records.hpp"
#include "core/world/world.hpp"

namespace karvo::core {

// A world ready to run, with the launch statistics kept beside it.
struct LoadedWorld {
    World world;
    LaunchStats usage;
};

// A stored world made under other derivation rules (or without its policy version): it must be
// rebuilt by applying its observations and decisions afresh, then saved at once.
struct WorldToRebuild {
    std::vector<Observation> observations;  // in the order the database returned them
    std::vector<Decision> decisions;        // by time, then decision id
    LaunchStats usage;
};

// What the load found: the empty or the saved world, or the evidence to rebuild one from.
using StoredWorld = std::variant<LoadedWorld, WorldToRebuild>;

// The connection each of the large world tables is read on, and what runs the reads. Reads on
// distinct connections may run at once; tables that share a connection are read in turn.
struct TableReaders {
    sqlite::Connection* entities = nullptr;
    sqlite::Connection* capabilities = nullptr;
    sqlite::Connection* observations = nullptr;
    sqlite::Connection* support = nullptr;
    RunJobs run = run_in_turn;
};

// Reads the store. A `meta` without `policy_version` gives the empty world unless observations
// or decisions are stored: those are never dropped, but handed on for a rebuild. Writes nothing.
// Without `readers` every table is read on `connection`, in turn.
StoreResult<StoredWorld> read_stored_world(sqlite::Connection& connection, const Timestamp& now,
                                           const TableReaders* readers = nullptr);

// The launch statistics of `usage`.
StoreResult<LaunchStats> load_usage(sqlite::Connection& connection);

// The saved world from the world tables and the meta rows.
StoreResult<World> load_snapshot(sqlite::Connection& connection, const MetaRows& meta,
                                 const Timestamp& now, const TableReaders& readers);

}  // namespace karvo::core

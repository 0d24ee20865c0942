#pragma once

#include "core/base/run_jobs.hpp"
#include "core/base/timestamp.hpp"
#include "core/store/stored_rows.hpp"
#include "core/world/world.hpp"

namespace karvo::core {

// Assembles the saved rows and rebuilds what is not saved: the live observations' index at
// `now`, the key bindings of active entities (the larger id wins a key listed twice), the
// creation order, and each entity's aliases. A next id of 0, or one not above every id in
// the rows, is raised. The support set, the key bindings, the live index and the capability
// index are built by four jobs of `run`, which may run them at once.
World from_stored_rows(StoredRows rows, const Timestamp& now, const RunJobs& run = run_in_turn);

}  // namespace karvo::core

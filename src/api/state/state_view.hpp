#pragma once

#include <cstddef>
#include <expected>
#include <string>
#include <vector>

#include "core/base/run_jobs.hpp"
#include "core/base/timestamp.hpp"
#include "core/facts/route_table.hpp"
#include "core/json/json_text.hpp"
#include "core/store/usage.hpp"
#include "core/world/world.hpp"
#include "src/stores/app_state.hpp"

namespace karvo {

// Everything the browser draws from, as the text of one object with the keys "ambiguities",
// "bookmarks", "capabilities", "capability_names", "colocations", "device_groups",
// "device_names", "entities", "overrides", "policies", "recent", "revision", "tips", "update",
// "version". Store reads that fail give empty parts (a line on standard error where their
// readers print one). Only a catalog listing that cannot be read fails the view, with the
// database's error text. May add catalog rows for service types the world produced. Each
// store is read under its own lock, released before the text is written.
std::expected<std::string, std::string> state_text(const AppState& state, const core::World& world,
                                                   const core::LaunchStats& usage);
// The same at a given time and with given routes (the kernel's table above).
std::expected<std::string, std::string> state_text(const AppState& state, const core::World& world,
                                                   const core::LaunchStats& usage,
                                                   const core::Timestamp& now,
                                                   std::vector<core::RouteRow> routes);

// The text of that object up to and including "revision", left open: the part built from the
// world, the stores and the clock, which stays the same between their changes.
std::expected<std::string, std::string> state_head(const AppState& state, const core::World& world,
                                                   const core::LaunchStats& usage,
                                                   const core::Timestamp& now,
                                                   std::vector<core::RouteRow> routes);
// The same text, its parts gathered and written as jobs of `run` (which may run them at once)
// and its capability list in `list_parts` parts; the form above chooses both by the world's
// size.
std::expected<std::string, std::string> state_head(const AppState& state, const core::World& world,
                                                   const core::LaunchStats& usage,
                                                   const core::Timestamp& now,
                                                   std::vector<core::RouteRow> routes,
                                                   const core::RunJobs& run,
                                                   std::size_t list_parts);
// The rest, read afresh for every answer: ',"tips":…,"update":…,"version":…}'.
std::string state_tail(const AppState& state);

}  // namespace karvo
